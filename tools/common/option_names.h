// What a long option given on a command line may have meant.
#pragma once

#include <string>
#include <vector>

// Of `names`, the one nearest `given` by edit distance (a letter swapped
// with its neighbour, missing, extra or wrong counts one), when it is near
// enough to be what was meant; empty otherwise.
std::string NearestName(const std::string& given, const std::vector<std::string>& names);

// The names that start with `given`, none when one of them is `given` whole.
std::vector<std::string> AbbreviatedNames(const std::string& given, const std::vector<std::string>& names);
