// --merge-short MIN: an excursion from a place and back shorter than MIN minutes counts
// as staying in the place, so that a phone flipping to a neighbouring cell for a few
// minutes shows one stay. One filter between a stay walker and what takes its stays.
#pragma once

#include <stdint.h>

#include <deque>

// A stay type gives, through overloads for its own type:
//   bool StayHasPlace(const Stay&)                     in a place, not in cells of none
//   bool SameStayPlace(const Stay& a, const Stay& b)   one place (names as the actions)
//   uint64_t StayGap(const Stay& a, const Stay& b)     minutes from A's end to B's start
//   void JoinStay(Stay* a, const Stay& b)              A then lasts until B's end
// The walker gives the stays in order, the last one the stay under way (not ended).
template <typename Stay, typename OnStay>
class ShortStayMerger {
public:
    ShortStayMerger(uint32_t minutes, OnStay onStay) : minutes_(minutes), onStay_(onStay) {}

    void operator()(const Stay& stay) {
        if (minutes_ == 0) {
            onStay_(stay);
            return;
        }
        feed_.push_back(stay);
        Drain();
        if (!stay.ended) {  // the end of the history: nothing more can come back
            while (held_) {
                Release();
                Drain();
            }
        }
    }

private:
    // Left to right: the stay held may still take the stays after it, up to a return
    // to its place within the time; once it cannot, it goes out, and the stays that
    // waited behind it are taken again, as they may hold an excursion of their own.
    void Take(const Stay& stay) {
        if (!held_) {
            if (StayHasPlace(stay)) {
                held_ = true;
                stay_ = stay;
            } else {
                onStay_(stay);
            }
            return;
        }
        bool same = SameStayPlace(stay_, stay);
        uint64_t gap = StayGap(stay_, stay);
        if (same && gap < minutes_) {
            JoinStay(&stay_, stay);
            waiting_.clear();
            return;
        }
        waiting_.push_back(stay);
        // A bound for a file of many records in one minute: no excursion is that busy.
        if (same || gap >= minutes_ || waiting_.size() > MaxWaiting) {
            Release();
        }
    }

    void Release() {
        onStay_(stay_);
        held_ = false;
        feed_.insert(feed_.begin(), waiting_.begin(), waiting_.end());
        waiting_.clear();
    }

    void Drain() {
        while (!feed_.empty()) {
            Stay next = feed_.front();
            feed_.pop_front();
            Take(next);
        }
    }

    static constexpr size_t MaxWaiting = 4096;
    uint32_t minutes_;
    OnStay onStay_;
    bool held_ = false;
    Stay stay_ = {};
    std::deque<Stay> waiting_, feed_;
};

template <typename Stay, typename OnStay>
ShortStayMerger<Stay, OnStay> MergeShortStays(uint32_t minutes, OnStay onStay) {
    return ShortStayMerger<Stay, OnStay>(minutes, onStay);
}
