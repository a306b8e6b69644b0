#include "common/option_names.h"

#include <algorithm>

namespace {

// Further than this, a name is taken for another word, not a slip.
const size_t kMaxSlips = 2;

// Edits between `a` and `b`, a swap of neighbours counting one.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string NearestName(const std::string& given, const std::vector<std::string>& names) {
    // A short name is near everything short: allow a slip per three letters.
    const size_t allowed = std::min(kMaxSlips, std::max<size_t>(1, given.size() / 3));
    std::string nearest;
    size_t best = allowed + 1;
    for (const std::string& name : names) {
        const size_t distance = Distance(given, name);
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

std::vector<std::string> AbbreviatedNames(const std::string& given, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& name : names) {
        if (name == given) return {};
        if (name.compare(0, given.size(), given) == 0) found.push_back(name);
    }
    return found;
}
