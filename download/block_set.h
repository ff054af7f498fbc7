#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

// Blocks first..last of one sensor, both included, counted from 1.
struct BlockRange {
    qint64 first = 1;
    qint64 last = 0;

    qint64 length() const { return last >= first ? last - first + 1 : 0; }
    bool operator==(const BlockRange &other) const {
        return first == other.first && last == other.last;
    }
    bool operator!=(const BlockRange &other) const { return !(*this == other); }
};

// Which blocks are held: sorted, disjoint ranges, a new range merged with every range it touches.
// The one way the tool counts blocks, for a folder's files and for the history's downloads alike.
class BlockSet {
public:
    bool covers(const BlockRange &range) const {
        return std::any_of(m_ranges.begin(), m_ranges.end(), [&](const BlockRange &held) {
            return held.first <= range.first && range.last <= held.last;
        });
    }

    void add(BlockRange range) {
        if (range.length() == 0) {
            return;
        }
        std::vector<BlockRange> merged;
        for (const BlockRange &held : m_ranges) {
            if (held.last + 1 < range.first || range.last + 1 < held.first) {
                merged.push_back(held);
            } else {
                range = {std::min(held.first, range.first), std::max(held.last, range.last)};
            }
        }
        merged.push_back(range);
        std::sort(merged.begin(), merged.end(),
                  [](const BlockRange &a, const BlockRange &b) { return a.first < b.first; });
        m_ranges = std::move(merged);
    }

    qint64 count() const {
        qint64 total = 0;
        for (const BlockRange &held : m_ranges) {
            total += held.length();
        }
        return total;
    }

    // Of blocks 1..through, those held by none of the ranges.
    std::vector<BlockRange> missing(qint64 through) const {
        std::vector<BlockRange> gaps;
        qint64 next = 1;
        for (const BlockRange &held : m_ranges) {
            if (held.first > through) {
                break;
            }
            if (held.first > next) {
                gaps.push_back({next, held.first - 1});
            }
            next = std::max(next, held.last + 1);
        }
        if (next <= through) {
            gaps.push_back({next, through});
        }
        return gaps;
    }

    const std::vector<BlockRange> &ranges() const { return m_ranges; }
    bool empty() const { return m_ranges.empty(); }

private:
    std::vector<BlockRange> m_ranges;
};
