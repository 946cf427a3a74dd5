// How the mail settings keep the SMTP password at rest.
//
// The mail library does not own the stored-secret format; the program hands it the pair of
// functions that turn a plain secret into its stored text and back (the dashboard passes its
// "ENC:" cipher at start-up). Until then both are the identity, so a library user that never
// sets a codec stores and reads plain text.
//
// Contract: setSecretCodec replaces both functions at once; a null function means identity.
// encodeSecret/decodeSecret call the current pair; a decode function is expected to return
// text without the stored-secret prefix unchanged. Thread-safe (the pair is swapped under a
// lock and called outside it).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mail {

using SecretFunction = std::function<std::string(std::string_view)>;

void setSecretCodec(SecretFunction encrypt, SecretFunction decrypt);

std::string encodeSecret(std::string_view plain);
std::string decodeSecret(std::string_view stored);

// The value the settings page shows for a stored password and sends back unchanged when the
// user leaves it alone; saving it keeps the stored password.
inline constexpr std::string_view kMaskedPassword = "********";

}  // namespace mail
