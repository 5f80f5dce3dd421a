#include "platform/short_names.h"

#include <array>
#include <unordered_map>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tal::platform::short_names {

namespace {

// The DOS short-name set, by byte: a table, as a folder's thousands of long
// names pass every byte through it.
constexpr auto SHORT_CHARS = [] {
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (unsigned char c : std::string_view("$%'-_@~`!(){}^#&")) t[c] = true;
    return t;
}();

bool short_char(unsigned char c) { return SHORT_CHARS[c]; }

unsigned char up(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// One field of a pattern (name or extension) into `width` bytes.
void pattern_field(std::string_view field, size_t width, std::string& out) {
    size_t n = 0;
    for (char ch : field) {
        if (n == width) break;
        if (ch == '*') {
            while (n < width) {
                out += '?';
                ++n;
            }
            break;
        }
        out += static_cast<char>(up(static_cast<unsigned char>(ch)));
        ++n;
    }
    while (n++ < width) out += ' ';
}

}  // namespace

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(up(static_cast<unsigned char>(c)));
    return out;
}

bool is_valid_83(std::string_view name) {
    // The split is at the first dot. In "A.B.C" the extension becomes "B.C", which passes the
    // length test but fails on its dot below.
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
    for (char c : base)
        if (!short_char(up(static_cast<unsigned char>(c)))) return false;
    for (char c : ext)
        if (!short_char(up(static_cast<unsigned char>(c)))) return false;
    return true;
}

std::string to_fcb(std::string_view name) {
    // Splitting these at the first dot would leave an empty base and lose the dots from the name
    // field.
    if (name == "." || name == "..") {
        std::string out(name);
        out.resize(11, ' ');
        return out;
    }
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    // Case is kept here, while pattern_to_fcb upper-cases, so a lower-case name would not match a
    // pattern's letters.
    std::string out(base.substr(0, 8));
    out.resize(8, ' ');
    out += ext.substr(0, 3);
    out.resize(11, ' ');
    return out;
}

std::string pattern_to_fcb(std::string_view pattern) {
    if (pattern == "." || pattern == "..") return to_fcb(pattern);
    size_t dot = pattern.find('.');
    std::string out;
    pattern_field(pattern.substr(0, dot), 8, out);
    pattern_field(dot == std::string_view::npos ? std::string_view{} : pattern.substr(dot + 1), 3, out);
    return out;
}

bool fcb_match(std::string_view p, std::string_view n) {
    if (p.size() != 11 || n.size() != 11) return false;
    for (size_t i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

bool matches(std::string_view pattern, std::string_view name83) {
    if (pattern.empty()) return false;
    return fcb_match(pattern_to_fcb(pattern), to_fcb(name83));
}

void alias_parts(std::string_view name, std::string& basis, std::string& ext) {
    basis.clear();
    ext.clear();
    // The extension starts after the last dot, unless everything before that
    // dot is dots (".bashrc": no extension, the basis is "BASHRC").
    size_t last = name.rfind('.');
    bool has_ext = false;
    if (last != std::string_view::npos && last + 1 < name.size()) {
        has_ext = name.substr(0, last).find_first_not_of('.') != std::string_view::npos;
    }
    std::string_view base_part = has_ext ? name.substr(0, last) : name;
    for (char c : base_part) {
        unsigned char u = up(static_cast<unsigned char>(c));
        // Dropped characters do not count towards the six: "a b c d e f g" gives "ABCDEF".
        if (short_char(u) && basis.size() < 6) basis += static_cast<char>(u);
    }
    if (has_ext) {
        for (char c : name.substr(last + 1)) {
            unsigned char u = up(static_cast<unsigned char>(c));
            if (short_char(u) && ext.size() < 3) ext += static_cast<char>(u);
        }
    }
    if (basis.empty()) basis = "_";
}

std::string alias_name(const std::string& basis, const std::string& ext, unsigned n) {
    char digits[12];
    size_t len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    size_t tail = len + 1;  // "~N"
    std::string out;
    out.reserve(8 + 1 + ext.size() + len);
    out.append(basis, 0, tail >= 8 ? 0 : 8 - tail);
    out += '~';
    while (len) out += digits[--len];
    if (!ext.empty()) {
        out += '.';
        out += ext;
    }
    return out;
}

namespace {

// The 8.3 names taken in one folder: open addressing over views of the
// names already given out, so a folder costs one allocation, not one a name.
class TakenNames {
public:
    explicit TakenNames(size_t names) {
        size_t slots = 16;
        while (slots < 2 * names + 2) slots <<= 1;
        slots_.resize(slots);
        mask_ = slots - 1;
    }
    bool contains(std::string_view name) const {
        for (size_t i = hash(name) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].empty()) return false;
            if (slots_[i] == name) return true;
        }
    }
    // `name` must outlive the set, and never be empty; at most `names` are added.
    void add(std::string_view name) {
        size_t i = hash(name) & mask_;
        while (!slots_[i].empty()) i = (i + 1) & mask_;
        slots_[i] = name;
    }

private:
    static size_t hash(std::string_view s) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    std::vector<std::string_view> slots_;
    size_t mask_ = 0;
};

}  // namespace

std::vector<std::string> assign(const std::vector<std::string>& host_names) {
    std::vector<std::string> out(host_names.size());
    // Hashed: a CD-ROM folder of thousands of long names asks it for each.
    TakenNames used(host_names.size());
    for (size_t i = 0; i < host_names.size(); ++i) {
        if (!is_valid_83(host_names[i])) continue;
        std::string name = upper(host_names[i]);
        if (used.contains(name)) continue;
        out[i] = std::move(name);
        used.add(out[i]);
    }
    // The numbers below next[basis.ext] are all taken, so counting on from
    // there finds the lowest free one without trying them all again.
    std::unordered_map<std::string, unsigned> next;
    std::string basis, ext;
    for (size_t i = 0; i < host_names.size(); ++i) {
        if (!out[i].empty()) continue;
        alias_parts(host_names[i], basis, ext);
        unsigned& n = next.try_emplace(basis + "." + ext, 1).first->second;
        for (;; ++n) {
            std::string candidate = alias_name(basis, ext, n);
            if (!used.contains(candidate)) {
                out[i] = std::move(candidate);
                used.add(out[i]);
                ++n;
                break;
            }
        }
    }
    return out;
}

std::string label_to_name(std::string_view label11) {
    std::string text(label11.substr(0, 11));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The dot goes in by position: "BACKUP DISK" becomes "BACKUP D.ISK".
    if (text.size() > 8) text.insert(8, ".");
    return text;
}

}  // namespace tal::platform::short_names
