// The stored form of device passwords, enable passwords and SNMP secrets:
// "ENC:" + Base64(16-byte IV || AES-256-CBC(PKCS#7-padded plain text)).
//
// The key is 32 random bytes kept in "secret.key" (mode 0600) in the data folder, created on
// first use and cached for the life of the process. A copied database without that file does
// not reveal the secrets. Texts without the "ENC:" prefix are plain text everywhere, so
// values stored before encryption was switched on are still read.
// Thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace core {

// "" stays ""; a text already beginning with "ENC:" is returned unchanged. Throws on a
// failure of the cipher or of the key file.
std::string encryptPassword(std::string_view plain);
// A value a user typed: enciphered whatever it begins with ("ENC:..." typed as a password
// is a password, not a stored form). "" stays "". Throws like encryptPassword.
std::string encryptTypedPassword(std::string_view plain);
// "" stays ""; a text without "ENC:" is returned unchanged; anything that cannot be decoded
// gives "". Never throws.
std::string decryptPassword(std::string_view stored);
// "********" for a non-empty value, "" for an empty one.
std::string maskPassword(std::string_view value);

std::string getMachineKey();  // 32 bytes
std::string generateIv();     // 16 random bytes
std::string pkcs7Pad(std::string_view data, std::size_t blockSize = 16);
std::string pkcs7Unpad(std::string_view data);

// Tests point the key at another folder and drop the cached key.
void resetMachineKeyCache();

}  // namespace core
