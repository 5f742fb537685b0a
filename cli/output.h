#pragma once

#include <nlohmann/json.hpp>

namespace tavrel::cli
{

using Json = nlohmann::ordered_json;

// Prints json on standard output, indented, as valid UTF-8: a path that is not UTF-8 gets
// U+FFFD in place of its stray bytes.
void PrintJson(const Json& json);

} // namespace tavrel::cli
