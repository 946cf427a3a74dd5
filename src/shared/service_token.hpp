// The token with which the scheduler program and the dashboard's own scheduler thread
// prove themselves to the dashboard (header X-Service-Token).
//
// A random 26-character token kept in "service_token" (mode 0600) in the data folder,
// created on first need by whichever program needs it first. Creation is atomic (a
// temporary file linked into place), so two programs starting together agree on one
// token. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shared {

// The request header that carries the token to the dashboard.
inline constexpr const char* kServiceTokenHeader = "X-Service-Token";

// Reads the token, creating the file when it is missing. Throws std::runtime_error when
// the file can be neither read nor created.
std::string loadOrCreateServiceToken(const std::filesystem::path& dataFolder);
// Reads the token without creating it.
std::optional<std::string> readServiceToken(const std::filesystem::path& dataFolder);
// Constant-time comparison.
bool tokensEqual(std::string_view a, std::string_view b);

}  // namespace shared
