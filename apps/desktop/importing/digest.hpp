// The SHA-256 that block identifiers are made of: the parts' UTF-8 bytes with one zero
// byte between each two, as 64 lower-case hexadecimal characters.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace parimonde::desktop::importing {

std::string joined_digest(std::initializer_list<std::string_view> parts);

}  // namespace parimonde::desktop::importing
