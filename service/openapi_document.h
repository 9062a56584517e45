#pragma once
// The API's contract, service/openapi.json, built into the program so the service always serves
// the document of its own routes.

// The document's text (UTF-8 JSON), as the repository holds it. Never null.
const char* OpenApiDocument();
