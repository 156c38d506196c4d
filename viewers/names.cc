#include "names.h"

namespace {

constexpr std::string_view packed_extension = ".gz";

}  // namespace

bool is_packed_name(std::string_view name)
{
    // "gz" holds no '.', so a name that ends in ".gz" has its last '.' right there.
    return name.ends_with(packed_extension);
}

std::string unpacked_name(std::string_view packed)
{
    std::string_view unpacked = packed.substr(0, packed.size() - packed_extension.size());
    return unpacked.ends_with('/') ? "" : std::string(unpacked);
}

std::string as_operand(const std::string &name)
{
    return name.starts_with('-') ? "./" + name : name;
}
