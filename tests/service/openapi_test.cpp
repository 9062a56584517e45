// The OpenAPI document the service serves is the repository's, and it names exactly the routes
// the service answers: every documented operation reaches a route, and on every documented path
// the methods it does not document reach none; with a token, the routes that need it are exactly
// those that document a 401.

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>

#include "service/service_fixture.h"

namespace {

const char* const kMethods[] = {"get", "post", "patch", "delete"};

// True when the answer came from a route rather than from the server's own 404 for a path no
// route takes (whose detail begins "no route answers").
bool ReachedARoute(const ApiReply& reply)
{
    return reply.nStatus != 0 &&
           !(reply.nStatus == 404 && reply.body.is_object() &&
             reply.body.value("detail", std::string()).rfind("no route answers", 0) == 0);
}

TEST_F(ServiceTest, OpenApiDocumentMatchesTheRoutes)
{
    const ApiReply served = Get("/api/v1/openapi.json");
    ASSERT_EQ(served.nStatus, 200);
    std::string file;
    ASSERT_TRUE(ReadTestFile(std::string(KESTRUNE_SOURCE_DIR) + "/service/openapi.json", file));
    EXPECT_EQ(served.body, nlohmann::json::parse(file));
    ASSERT_EQ(served.body.value("openapi", std::string()), "3.1.0");

    const std::string bell = CreateBell(R"({"kind":"newsol","port":0})");
    int operations = 0;
    for (const auto& [path, item] : served.body["paths"].items()) {
        if (path == "/api/v1/events")
            continue; // a stream: its route is checked by the event tests
        // Parameters become a real bell's id or ids no run or client has.
        std::string concrete = std::regex_replace(path, std::regex(R"(/bells/\{id\})"), "/bells/" + bell);
        concrete = std::regex_replace(concrete, std::regex(R"(\{[a-z]+\})"), "x9");
        for (const char* method : kMethods) {
            const std::string name = std::string(method) + " " + path;
            const std::string upper = method == std::string("get")     ? "GET"
                                      : method == std::string("post")  ? "POST"
                                      : method == std::string("patch") ? "PATCH"
                                                                       : "DELETE";
            // Deleting the bell would take it from the next paths: a separate bell serves that.
            std::string target = concrete;
            if (upper == "DELETE" && path == "/api/v1/bells/{id}")
                target = "/api/v1/bells/" + CreateBell(R"({"kind":"newsol","port":0})");
            const ApiReply reply = upper == "GET"     ? Get(target)
                                   : upper == "POST"  ? Post(target, "{}")
                                   : upper == "PATCH" ? Patch(target, "{}")
                                                      : Delete(target);
            if (item.contains(method)) {
                ++operations;
                EXPECT_TRUE(ReachedARoute(reply)) << name << " is documented but no route answers " << target;
                // Every status a route answers with is one the document lists for it.
                EXPECT_TRUE(item[method]["responses"].contains(std::to_string(reply.nStatus)))
                    << name << " answered " << reply.nStatus << " " << reply.body.dump();
            } else {
                EXPECT_FALSE(ReachedARoute(reply)) << name << " is answered but not documented";
            }
        }
    }
    EXPECT_GE(operations, 20);
}

// With a token, the document lists 401 on exactly the operations that answer a request without
// it with 401: a route that needs the token but does not say so fails, as does one that says so
// but is open. The 401 is the document's own problem response with its WWW-Authenticate header.
constexpr char kDocumentToken[] = "t0ken-for-the-document";

class OpenApiWithToken : public ServiceTest {
protected:
    void SetUp() override { StartService(kDocumentToken); }
};

TEST_F(OpenApiWithToken, DocumentLists401WhereTheTokenIsNeeded)
{
    const ApiReply served = Get("/api/v1/openapi.json", kDocumentToken);
    ASSERT_EQ(served.nStatus, 200);
    const nlohmann::json& document = served.body;
    ASSERT_TRUE(document["components"]["securitySchemes"].contains("bearer"));
    int guarded = 0;
    int open = 0;
    for (const auto& [path, item] : document["paths"].items()) {
        // Without the token nothing reaches a route, so any id serves.
        const std::string target = std::regex_replace(path, std::regex(R"(\{[a-z]+\})"), "x9");
        for (const auto& [method, operation] : item.items()) {
            if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods))
                continue; // the path's parameters
            const std::string name = method + " " + path;
            httplib::Result result = method == "get"     ? m_pClient->Get(target)
                                     : method == "post"  ? m_pClient->Post(target, "{}", "application/json")
                                     : method == "patch" ? m_pClient->Patch(target, "{}", "application/json")
                                                         : m_pClient->Delete(target);
            ASSERT_TRUE(result) << name;
            const bool needsToken = result->status == 401;
            const nlohmann::json& responses = operation["responses"];
            EXPECT_EQ(responses.contains("401"), needsToken)
                << name << " answers " << result->status << " without the token";
            // An operation that is open says so by its own empty security requirement.
            const bool saysOpen = operation.value("security", nlohmann::json()) == nlohmann::json::parse("[{}]");
            EXPECT_EQ(saysOpen, !needsToken) << name;
            if (!needsToken) {
                ++open;
                continue;
            }
            ++guarded;
            EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer") << name;
            EXPECT_EQ(result->get_header_value("Content-Type"), "application/problem+json") << name;
            // The documented answer, through its reference: a problem document with the header.
            const nlohmann::json reference = responses["401"];
            ASSERT_TRUE(reference.contains("$ref")) << name;
            const nlohmann::json answer =
                document[nlohmann::json::json_pointer(reference["$ref"].get<std::string>().substr(1))];
            EXPECT_TRUE(answer["content"].contains("application/problem+json")) << name;
            EXPECT_TRUE(answer["headers"].contains("WWW-Authenticate")) << name;
        }
    }
    EXPECT_GE(guarded, 20);
    EXPECT_EQ(open, 2); // the dashboard's page and /healthz
}

} // namespace
