#pragma once
// The secrets of this process (the HTTP bell's password in each form it takes on the way to the
// VMS and back) and their removal from every text the program shows, logs or reports. A VMS may
// repeat the request line in its answer, so the password can come back from the network in any
// of its forms; everything that leaves the program passes RedactSecrets first.

#include <string>
#include <vector>

#include "config/config_limits.h"

// What a secret is replaced with.
constexpr const char* kRedactedSecret = "***";

// Adds each non-empty text of forms to the texts RedactSecrets hides, for the rest of the
// process. Any thread.
void RegisterSecretForms(const std::vector<std::string>& forms);

// The text with every registered form replaced by kRedactedSecret (longer forms first, so a
// form that contains another goes whole). The text itself when none is registered. Any thread.
std::string RedactSecrets(const std::string& text);

// True once any secret has been registered. Any thread.
bool AnySecretRegistered();

// Forgets every secret (for tests). Any thread.
void ForgetSecrets();
