// The OpenAPI document the service serves is the repository's, and it names exactly the routes
// the service answers: every documented operation reaches a route, and on every documented path
// the methods it does not document reach none.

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

} // namespace
