// Finding the local graphics card in the ranking by name.
#include "data_sources/whattomine_data.h"

#include "common/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <set>

namespace tarvelo {

namespace {

bool is_word_char(char32_t c) {
    if (c == U'_') return true;
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

constexpr std::array<std::u32string_view, 7> VENDOR_WORDS{
    U"nvidia", U"advanced micro devices", U"amd", U"intel", U"corporation", U"graphics",
    U"adapter"};

std::vector<std::string_view> distinct_words(std::string_view text,
                                             std::set<std::string_view>& set) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto blank = text.find(' ', pos);
        const auto word =
            text.substr(pos, blank == std::string_view::npos ? text.npos : blank - pos);
        if (!word.empty() && set.insert(word).second) out.push_back(word);
        if (blank == std::string_view::npos) break;
        pos = blank + 1;
    }
    return out;
}

double word_score(std::string_view a, std::string_view b) {
    std::set<std::string_view> words_a;
    std::set<std::string_view> words_b;
    distinct_words(a, words_a);
    distinct_words(b, words_b);
    const std::size_t larger = std::max(words_a.size(), words_b.size());
    if (larger == 0) return 0.0;
    std::size_t shared = 0;
    for (const auto& w : words_a) shared += words_b.count(w);
    return static_cast<double>(shared) / static_cast<double>(larger);
}

std::size_t matching_characters(std::string_view a, std::string_view b) {
    // Longest common block in a[alo,ahi) x b[blo,bhi): earliest in a, then earliest in b.
    std::size_t total = 0;
    std::vector<std::array<std::size_t, 4>> ranges{{0, a.size(), 0, b.size()}};
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    while (!ranges.empty()) {
        const auto [alo, ahi, blo, bhi] = ranges.back();
        ranges.pop_back();
        std::size_t best_i = alo, best_j = blo, best = 0;
        std::fill(previous.begin() + static_cast<std::ptrdiff_t>(blo),
                  previous.begin() + static_cast<std::ptrdiff_t>(bhi) + 1, 0);
        for (std::size_t i = alo; i < ahi; ++i) {
            for (std::size_t j = blo; j < bhi; ++j) {
                // current[j + 1]: length of the common block ending at a[i], b[j].
                const std::size_t k = a[i] == b[j] ? (j > blo ? previous[j] : 0) + 1 : 0;
                current[j + 1] = k;
                if (k > best) {
                    best = k;
                    best_i = i + 1 - k;
                    best_j = j + 1 - k;
                }
            }
            std::swap(previous, current);
        }
        if (best == 0) continue;
        total += best;
        if (alo < best_i && blo < best_j) ranges.push_back({alo, best_i, blo, best_j});
        if (best_i + best < ahi && best_j + best < bhi)
            ranges.push_back({best_i + best, ahi, best_j + best, bhi});
    }
    return total;
}

}  // namespace

std::string normalize_gpu_name(std::string_view name) {
    std::u32string text = decode_utf8(casefold(name));
    // "(r)" and "(tm)" become a blank.
    std::u32string step;
    step.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::u32string_view rest(text.data() + i, text.size() - i);
        if (rest.starts_with(U"(r)")) {
            step.push_back(U' ');
            i += 3;
        } else if (rest.starts_with(U"(tm)")) {
            step.push_back(U' ');
            i += 4;
        } else {
            step.push_back(text[i++]);
        }
    }
    text.swap(step);
    // Whole vendor words become a blank; boundaries are judged on the text before replacing.
    step.clear();
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (i == 0 || !is_word_char(text[i - 1])) {
            const std::u32string_view rest(text.data() + i, text.size() - i);
            for (const auto word : VENDOR_WORDS) {
                if (rest.starts_with(word) &&
                    (word.size() == rest.size() || !is_word_char(rest[word.size()]))) {
                    step.push_back(U' ');
                    i += word.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) step.push_back(text[i++]);
    }
    // Only a-z and 0-9 stay; every other run becomes one blank, trimmed at the ends.
    std::string out;
    bool blank = false;
    for (char32_t c : step) {
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
            if (blank && !out.empty()) out.push_back(' ');
            blank = false;
            out.push_back(static_cast<char>(c));
        } else {
            blank = true;
        }
    }
    return out;
}

double similarity_ratio(std::string_view a, std::string_view b) {
    const std::size_t length = a.size() + b.size();
    if (length == 0) return 1.0;
    return 2.0 * static_cast<double>(matching_characters(a, b)) / static_cast<double>(length);
}

std::vector<GpuRankingMatch> matching_gpu_entries(std::string_view local_gpu_name,
                                                  const std::vector<GpuRankingEntry>& entries,
                                                  int limit, double minimum_score) {
    const std::string query = normalize_gpu_name(local_gpu_name);
    std::vector<GpuRankingMatch> kept;
    if (query.empty()) return kept;
    std::vector<std::string> sort_names;
    for (const auto& entry : entries) {
        const std::string candidate = normalize_gpu_name(entry.name);
        if (candidate.empty()) continue;
        double score = 0.0;
        if (query == candidate)
            score = 1.0;
        else if (candidate.find(query) != std::string::npos ||
                 query.find(candidate) != std::string::npos)
            score = 0.96;
        else
            score = std::max(word_score(query, candidate), similarity_ratio(query, candidate));
        if (score >= minimum_score) kept.push_back({entry, score});
    }
    std::vector<std::size_t> order(kept.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (const auto& match : kept) sort_names.push_back(casefold(match.entry.name));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        if (kept[x].score != kept[y].score) return kept[x].score > kept[y].score;
        return sort_names[x] < sort_names[y];
    });
    const std::size_t count =
        std::min<std::size_t>(kept.size(), static_cast<std::size_t>(std::max(limit, 1)));
    std::vector<GpuRankingMatch> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) result.push_back(std::move(kept[order[i]]));
    return result;
}

}  // namespace tarvelo
