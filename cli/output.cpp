#include "cli/output.h"

#include <iostream>

namespace tavrel::cli
{

void PrintJson(const Json& json)
{
    std::cout << json.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

} // namespace tavrel::cli
