// The viewers' rules for file names: which names are archives, what gzip makes of them, and
// how a name is handed to a program that reads options.
#pragma once

#include <string>
#include <string_view>

// True for a name whose extension, the part from its last '.' to the end, is exactly ".gz":
// archive.tar.gz and .gz are; notes.GZ, notes.gz.bak and notes.gzip are not.
bool is_packed_name(std::string_view name);

// What gzip -d makes of a packed name: the name without its ".gz". Empty where no name
// stands before ".gz" (".gz" alone, "folder/.gz"): there is nothing to decompress into.
std::string unpacked_name(std::string_view packed);

// A file name as the operand of a program that reads options (gzip): "./NAME" for a name
// that begins with '-', so that it is never taken for an option. showplain reads none, so
// the viewers hand it names as they were given, and its reports name the file so.
std::string as_operand(const std::string &name);
