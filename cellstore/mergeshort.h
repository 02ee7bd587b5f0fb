// --merge-short MIN: an excursion from a place and back shorter than MIN minutes counts
// as staying in the place, so that a phone flipping to a neighbouring cell for a few
// minutes shows one stay. One filter between a stay walker and what takes its stays.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

// What the look-ahead finds a stay's next return and the end of its reach by, without
// reading the stays between again: the number of its place (when it has one; 0 on, one
// place one number), and the minutes StayGap counts between: StayGap(a, b) >= M > 0
// exactly when b.from - a.to >= M.
struct StayMergeKey {
    int64_t place, from, to;
};

// A stay type gives, through overloads for its own type:
//   bool StayHasPlace(const Stay&)                     in a place, not in cells of none
//   bool SameStayPlace(const Stay& a, const Stay& b)   one place (names as the actions)
//   uint64_t StayGap(const Stay& a, const Stay& b)     minutes from A's end to B's start
//   void JoinStay(Stay* a, const Stay& b)              A then lasts until B's end
//   StayMergeKey MergeKeyOf(const Stay&)               as above; one place, one number
// The walker gives the stays in order, the last one the stay under way (not ended).
template <typename Stay, typename OnStay>
class ShortStayMerger {
public:
    ShortStayMerger(uint32_t minutes, OnStay onStay) : minutes_(minutes), onStay_(onStay) {
        if (minutes_ > 0) {
            ring_.resize(Ring);
            latest_.assign(2 * Ring, INT64_MIN);
        }
    }

    void operator()(const Stay& stay) {
        if (minutes_ == 0) {
            onStay_(stay);
            return;
        }
        Take(stay);
        if (!stay.ended) {  // the end of the history: nothing more can come back
            while (held_) {
                Release();
            }
        }
    }

private:
    // Left to right: the stay held may still take the stays after it, up to a return
    // to its place within the time; once it cannot, it goes out, and the stays that
    // waited behind it are taken again, as they may hold an excursion of their own.
    // The stays after the held one are kept once, found again by place and by start.
    void Take(const Stay& stay) {
        uint64_t at = Keep(stay);
        if (!held_) {
            Walk(at);
            return;
        }
        // The stays between were no return and within reach: this one alone decides.
        bool same = SameStayPlace(stay_, stay);
        uint64_t gap = StayGap(stay_, stay);
        if (same && gap < minutes_) {
            JoinStay(&stay_, stay);
            end_ = at;
            return;
        }
        // A bound for a file of many records in one minute: no excursion is that busy.
        if (same || gap >= minutes_ || at - end_ > MaxWaiting) {
            Release();
        }
    }

    void Release() {
        onStay_(stay_);
        held_ = false;
        Walk(end_ + 1);
    }

    // The stays kept from AT on, taken again in order while nothing is held. Those
    // were taken by a stay that reached further, so none is past the bound.
    void Walk(uint64_t at) {
        for (;;) {
            while (!held_ && at < next_) {
                const Stay& stay = ring_[at % Ring].stay;
                if (StayHasPlace(stay)) {
                    held_ = true;
                    stay_ = stay;
                    end_ = at;
                } else {
                    onStay_(stay);
                }
                ++at;
            }
            if (!held_) {
                return;
            }
            uint64_t back = ring_[end_ % Ring].nextSame;
            uint64_t away = FirstFrom(end_ + 1, MergeKeyOf(stay_).to + minutes_);
            if (back >= next_ && away >= next_) {
                return;  // it waits for the stays to come
            }
            if (back < away) {
                JoinStay(&stay_, ring_[back % Ring].stay);
                end_ = back;
            } else {
                onStay_(stay_);
                held_ = false;
                at = end_ + 1;
            }
        }
    }

    // Keeps STAY as the next one, linked from the last of its place; its position.
    uint64_t Keep(const Stay& stay) {
        uint64_t at = next_++;
        Kept& kept = ring_[at % Ring];
        kept.stay = stay;
        kept.at = at;
        kept.nextSame = None;
        if (StayHasPlace(stay)) {
            size_t place = (size_t)MergeKeyOf(stay).place;
            if (place >= lastOfPlace_.size()) {
                lastOfPlace_.resize(place + 1, None);
            }
            uint64_t last = lastOfPlace_[place];
            if (last != None && ring_[last % Ring].at == last) {
                ring_[last % Ring].nextSame = at;
            }
            lastOfPlace_[place] = at;
        }
        return at;
    }

    // The first stay kept from FROM on that starts at or after MOMENT; None if none.
    // A few are read; past those, the tree is brought up to date and asked.
    uint64_t FirstFrom(uint64_t from, int64_t moment) {
        if (next_ - from <= FewToRead) {
            for (; from < next_; ++from) {
                if (MergeKeyOf(ring_[from % Ring].stay).from >= moment) {
                    return from;
                }
            }
            return None;
        }
        // The latest start of each span of the ring, for the first start at or past a
        // moment.
        for (uint64_t at = std::max(treed_, next_ - std::min<uint64_t>(next_, Ring)); at < next_;
             ++at) {
            size_t node = Ring + at % Ring;
            latest_[node] = MergeKeyOf(ring_[at % Ring].stay).from;
            for (node /= 2; node > 0; node /= 2) {
                latest_[node] = std::max(latest_[2 * node], latest_[2 * node + 1]);
            }
        }
        treed_ = next_;
        size_t first = from % Ring, last = (next_ - 1) % Ring;
        size_t found = first <= last ? FirstIn(1, 0, Ring - 1, first, last, moment)
                                     : FirstIn(1, 0, Ring - 1, first, Ring - 1, moment);
        if (found == NoSlot && first > last) {
            found = FirstIn(1, 0, Ring - 1, 0, last, moment);
        }
        return found == NoSlot ? None : ring_[found].at;
    }

    size_t FirstIn(size_t node, size_t low, size_t high, size_t first, size_t last,
                   int64_t moment) const {
        if (high < first || low > last || latest_[node] < moment) {
            return NoSlot;
        }
        if (low == high) {
            return low;
        }
        size_t middle = (low + high) / 2;
        size_t found = FirstIn(2 * node, low, middle, first, last, moment);
        return found != NoSlot ? found
                               : FirstIn(2 * node + 1, middle + 1, high, first, last, moment);
    }

    static constexpr size_t MaxWaiting = 4096;
    // Holds the held stay's last one and every stay after it (at most MaxWaiting + 1).
    static constexpr size_t Ring = 8192;
    static constexpr uint64_t None = UINT64_MAX;
    static constexpr uint64_t FewToRead = 32;
    static constexpr size_t NoSlot = SIZE_MAX;
    struct Kept {
        Stay stay;
        uint64_t at;        // its position in the walk
        uint64_t nextSame;  // the next one of its place; None until it comes
    };
    uint32_t minutes_;
    OnStay onStay_;
    bool held_ = false;
    Stay stay_ = {};
    uint64_t end_ = 0;    // the position of the last stay the held one took
    uint64_t next_ = 0;   // the position of the next stay to come
    uint64_t treed_ = 0;  // the stays before it are in the tree
    std::vector<Kept> ring_;
    std::vector<int64_t> latest_;  // a tree over the ring: each node the latest start below it
    std::vector<uint64_t> lastOfPlace_;  // of each place number, its last stay kept
};

template <typename Stay, typename OnStay>
ShortStayMerger<Stay, OnStay> MergeShortStays(uint32_t minutes, OnStay onStay) {
    return ShortStayMerger<Stay, OnStay>(minutes, onStay);
}
