// Undoing the preprocessor: the unit-delay predictor and the prediction
// error mapper of CCSDS 121.0.
//
// Each sample depends on the one before, so one reference interval is one
// long chain, and on noisy data every link of it is an unpredictable choice.
// Two ways around that, with SSE2 (present on every x86-64):
//  - whole intervals side by side, one per 16-bit lane, so that eight chains
//    (sixteen in two registers, where the intervals are short) advance
//    together and the choice is a lane mask;
//  - along a single interval, eight positions at once on the guess that
//    each residual lies within reach of its prediction, checked afterwards;
//  - too few intervals to fill the lanes, each cut into stretches that go
//    side by side from a guessed prediction and are put right afterwards.
// Wider samples go side by side too, four 32-bit lanes to a register.
// Without SSE2, or with ZERIK_SCALAR_INVERSION defined (for the tests of
// that path), the same guess in plain arithmetic along each interval. What
// a guess misses goes one sample at a time through a branch-free step.
#include "zerik_internal.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(ZERIK_SCALAR_INVERSION)
#    define ZERIK_SSE2_INVERSION 1
#    include <emmintrin.h>
#endif

namespace zerik
{
namespace
{

// The sample that the mapper turned into `mapped` (d), given the prediction
// (x, 0 to 65535) and the largest sample value (2^n - 1, n from 1 to 16).
// theta is the distance from x to the nearer end of the range. Within 2
// theta of x, even values step up by d / 2 and odd ones down by (d + 1) / 2;
// beyond, the value counts from the nearer end: d at the bottom (a tie goes
// there; it never happens for odd max_value), max_value - d at the top,
// taken to 16 bits (a damaged stream can hold any d).
//
// "Within" is h <= x <= max_value - h with h = (d + 1) / 2, tested as one
// unsigned comparison of x - h against the width of that range, which does
// not depend on x. A prediction above max_value (only after damage, with
// fewer than 16 bits) is never within and takes the top end.
//
// Noisy data makes both choices unpredictable, and GCC turns a `?:` into a
// branch: they are masks instead (top: x above max_value / 2).
//
// Samples of up to 16 bits are reckoned in 32 bits, wider ones in 64: the
// same steps, on words twice the sample's.
template <class Word> struct reckoning;
template <> struct reckoning<uint16_t> {
    using type = uint32_t;
    using signed_type = int32_t;
};
template <> struct reckoning<uint32_t> {
    using type = uint64_t;
    using signed_type = int64_t;
};
template <class Word> using wide = typename reckoning<Word>::type;

template <class Word>
inline wide<Word> unmap_residual(wide<Word> mapped, wide<Word> prediction, wide<Word> max_value)
{
    using U = wide<Word>;
    using S = typename reckoning<Word>::signed_type;
    constexpr int SIGN = 8 * sizeof(S) - 1;
    constexpr U WORD_MASK = static_cast<Word>(~Word{0});
    const U down = mapped & 1u;
    const U step = (mapped >> 1) ^ (U{0} - down); // d / 2, or -(d + 1) / 2 modulo 2^bits
    const U half = (mapped >> 1) + down;
    const S width = static_cast<S>(max_value + 1) - static_cast<S>(2 * half);
    const auto room = static_cast<U>(width & ~(width >> SIGN)); // 0 when negative
    const U from_top = (max_value - mapped) & WORD_MASK;
    const auto top = static_cast<U>(static_cast<S>((max_value >> 1) - prediction) >> SIGN);
    const U outside = mapped ^ ((mapped ^ from_top) & top);
    const U within = U{0} - static_cast<U>(prediction - half < room);
    return outside ^ (((prediction + step) ^ outside) & within);
}

// Positions [first, end) of one reference interval, after `prediction`;
// returns the last sample. Each residual is read before its sample is
// written, so residuals may be samples.
template <class Word>
inline wide<Word> invert_scalar(const Word *residuals, Word *samples, size_t first, size_t end,
                                wide<Word> prediction, wide<Word> max_value)
{
    for (size_t i = first; i < end; ++i) {
        prediction = unmap_residual<Word>(residuals[i], prediction, max_value);
        samples[i] = static_cast<Word>(prediction);
    }
    return prediction;
}

// Along one interval, eight positions at a time on the guess of
// invert_eight_at_a_time below, in plain arithmetic: the chain from one
// sample to the next is then an addition, and a flat stretch (eight zero
// residuals) repeats the prediction. Noise fails the guess nearly always,
// and a failed group is done twice; so after a failure the next three
// groups go one sample at a time without guessing. The road of single
// intervals of samples wider than 16 bits, and of all samples without SSE2.
template <class Word>
inline wide<Word> invert_guessing(const Word *residuals, Word *samples, size_t first, size_t end,
                                  wide<Word> prediction, wide<Word> max_value)
{
    using U = wide<Word>;
    size_t i = first;
    for (uint32_t skip = 0; end - i >= 8; i += 8) {
        Word group[8];
        std::memcpy(group, residuals + i, sizeof group);
        Word any = 0;
        for (const Word value : group)
            any |= value;
        if (any == 0 && prediction <= max_value) {
            std::fill_n(samples + i, 8, static_cast<Word>(prediction));
            continue;
        }
        if (skip > 0) {
            --skip;
            prediction = invert_scalar(residuals, samples, i, i + 8, prediction, max_value);
            continue;
        }
        Word guessed[8];
        U running = prediction, misses = 0;
        for (size_t j = 0; j < 8; ++j) {
            const U mapped = group[j];
            const U down = mapped & 1u;
            const U half = (mapped >> 1) + down;
            misses |= static_cast<U>(half > running) | static_cast<U>(running + half > max_value);
            running += (mapped >> 1) ^ (U{0} - down);
            guessed[j] = static_cast<Word>(running);
        }
        if (misses == 0) {
            std::memcpy(samples + i, guessed, sizeof guessed);
            prediction = running;
        } else {
            prediction = invert_scalar(residuals, samples, i, i + 8, prediction, max_value);
            skip = 3;
        }
    }
    return invert_scalar(residuals, samples, i, end, prediction, max_value);
}

#if defined(ZERIK_SSE2_INVERSION)

// The same per 16-bit lane as unmap_residual; SSE2 compares unsigned
// numbers only through saturating subtraction (a <= b when a - b is 0).
struct lane_constants {
    __m128i zero = _mm_setzero_si128();
    __m128i one = _mm_set1_epi16(1);
    __m128i top;    // max_value
    __m128i middle; // max_value / 2: nearer the bottom up to here
    explicit lane_constants(uint32_t max_value)
        : top(_mm_set1_epi16(static_cast<short>(max_value))),
          middle(_mm_set1_epi16(static_cast<short>(max_value >> 1)))
    {
    }
};

// x within reach of d: h <= x and x <= max_value - h (saturated, so that an
// h above max_value fails).
inline __m128i lanes_within(__m128i mapped, __m128i predictions, const lane_constants &c)
{
    const __m128i half = _mm_avg_epu16(mapped, c.zero); // (d + 1) / 2
    const __m128i misses = _mm_or_si128(_mm_subs_epu16(half, predictions),
                                        _mm_subs_epu16(predictions, _mm_subs_epu16(c.top, half)));
    return _mm_cmpeq_epi16(misses, c.zero);
}

inline __m128i lane_steps(__m128i mapped, const lane_constants &c)
{
    const __m128i down = _mm_sub_epi16(c.zero, _mm_and_si128(mapped, c.one));
    return _mm_xor_si128(_mm_srli_epi16(mapped, 1), down);
}

inline __m128i unmap_lanes(__m128i mapped, __m128i predictions, const lane_constants &c)
{
    const __m128i from_top = _mm_sub_epi16(c.top, mapped);
    const __m128i bottom = _mm_cmpeq_epi16(_mm_subs_epu16(predictions, c.middle), c.zero);
    const __m128i outside =
        _mm_xor_si128(from_top, _mm_and_si128(_mm_xor_si128(mapped, from_top), bottom));
    const __m128i within = lanes_within(mapped, predictions, c);
    const __m128i inside = _mm_add_epi16(predictions, lane_steps(mapped, c));
    return _mm_or_si128(_mm_and_si128(within, inside), _mm_andnot_si128(within, outside));
}

// Rows of eight 16-bit values to columns and back.
inline void transpose(__m128i m[8])
{
    __m128i a[8], b[8];
    for (int k = 0; k < 4; ++k) {
        a[k] = _mm_unpacklo_epi16(m[2 * k], m[2 * k + 1]);
        a[k + 4] = _mm_unpackhi_epi16(m[2 * k], m[2 * k + 1]);
    }
    // a: pairs of rows (0 1) to (6 7), columns 0-3 then 4-7
    for (int k = 0; k < 2; ++k) {
        b[2 * k] = _mm_unpacklo_epi32(a[4 * k], a[4 * k + 1]);
        b[2 * k + 1] = _mm_unpackhi_epi32(a[4 * k], a[4 * k + 1]);
        b[2 * k + 4] = _mm_unpacklo_epi32(a[4 * k + 2], a[4 * k + 3]);
        b[2 * k + 5] = _mm_unpackhi_epi32(a[4 * k + 2], a[4 * k + 3]);
    }
    // b: rows 0-3 then 4-7, pairs of columns (0 1) to (6 7)
    for (int k = 0; k < 4; ++k) {
        m[2 * k] = _mm_unpacklo_epi64(b[k], b[k + 4]);
        m[2 * k + 1] = _mm_unpackhi_epi64(b[k], b[k + 4]);
    }
}

// A flat stretch of signal: eight zero residuals in every lane, and every
// prediction in the range, so that each sample repeats its prediction.
inline bool all_zero(const __m128i rows[8], __m128i predictions, const lane_constants &c)
{
    __m128i any = _mm_subs_epu16(predictions, c.top);
    for (int k = 0; k < 8; ++k)
        any = _mm_or_si128(any, rows[k]);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, c.zero)) == 0xFFFF;
}

// Row k: lane k of `lanes`, eight times.
inline void repeat_each_lane(__m128i lanes, __m128i rows[8])
{
    const __m128i pairs[2] = {_mm_unpacklo_epi16(lanes, lanes), _mm_unpackhi_epi16(lanes, lanes)};
    for (int k = 0; k < 2; ++k) {
        rows[4 * k] = _mm_shuffle_epi32(pairs[k], 0x00);
        rows[4 * k + 1] = _mm_shuffle_epi32(pairs[k], 0x55);
        rows[4 * k + 2] = _mm_shuffle_epi32(pairs[k], 0xAA);
        rows[4 * k + 3] = _mm_shuffle_epi32(pairs[k], 0xFF);
    }
}

// `rows` (1 to 8 SETS) stretches of `length` positions, stretch k from
// `first[k]` on after the prediction `before[k]`, each in its own lane of
// SETS registers. Lanes beyond `rows` repeat the first stretch's input and
// their results are dropped. Eight positions of every stretch are read
// before any of them is written. The registers' chains are independent:
// with two, the processor takes one register's steps while the other's wait.
template <size_t SETS>
void invert_rows_side_by_side(const uint16_t *residuals, uint16_t *samples, const size_t *first,
                              const uint16_t *before, size_t length, size_t rows,
                              uint32_t max_value)
{
    constexpr size_t LANES = 8 * SETS;
    const lane_constants c(max_value);
    size_t row_start[LANES];
    alignas(16) uint16_t start_values[LANES];
    for (size_t k = 0; k < LANES; ++k) {
        row_start[k] = first[k < rows ? k : 0];
        start_values[k] = before[k < rows ? k : 0];
    }
    __m128i predictions[SETS];
    for (size_t s = 0; s < SETS; ++s)
        predictions[s] = _mm_load_si128(reinterpret_cast<const __m128i *>(start_values + 8 * s));

    size_t offset = 0;
    for (; length - offset >= 8; offset += 8)
        for (size_t s = 0; s < SETS; ++s) {
            const size_t *const set_start = row_start + 8 * s;
            __m128i m[8];
            for (size_t k = 0; k < 8; ++k)
                m[k] = _mm_loadu_si128(
                    reinterpret_cast<const __m128i *>(residuals + set_start[k] + offset));
            if (all_zero(m, predictions[s], c)) {
                repeat_each_lane(predictions[s], m);
            } else {
                transpose(m);
                for (auto &column : m) {
                    predictions[s] = unmap_lanes(column, predictions[s], c);
                    column = predictions[s];
                }
                transpose(m);
            }
            const size_t set_rows = std::min<size_t>(rows - std::min(rows, 8 * s), 8);
            for (size_t k = 0; k < set_rows; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(samples + set_start[k] + offset),
                                 m[k]);
        }
    // The last positions of each stretch, fewer than eight, one column at a
    // time.
    alignas(16) uint16_t column[LANES];
    for (; offset < length; ++offset) {
        for (size_t k = 0; k < LANES; ++k)
            column[k] = residuals[row_start[k] + offset];
        for (size_t s = 0; s < SETS; ++s) {
            predictions[s] =
                unmap_lanes(_mm_load_si128(reinterpret_cast<const __m128i *>(column + 8 * s)),
                            predictions[s], c);
            _mm_store_si128(reinterpret_cast<__m128i *>(column + 8 * s), predictions[s]);
        }
        for (size_t k = 0; k < rows; ++k)
            samples[row_start[k] + offset] = column[k];
    }
}

// `rows` (2 to 8 SETS) whole intervals of `period` positions from `start`,
// side by side, their references written first.
template <size_t SETS>
void invert_side_by_side(const uint16_t *residuals, uint16_t *samples, const uint16_t *references,
                         size_t start, size_t period, size_t rows, uint32_t max_value)
{
    size_t first[8 * SETS];
    for (size_t k = 0; k < rows; ++k) {
        samples[start + k * period] = references[k];
        first[k] = start + k * period + 1;
    }
    invert_rows_side_by_side<SETS>(residuals, samples, first, references, period - 1, rows,
                                   max_value);
}

// Whether the first eight residuals after the reference of each of `rows`
// intervals (of more than eight positions) from `start` on are all 0.
inline bool begins_flat(const uint16_t *residuals, size_t start, size_t period, size_t rows)
{
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < rows; ++k)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                                    residuals + start + k * period + 1)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF;
}

// The guess of invert_eight_at_a_time for eight positions after the
// prediction `from` (in every lane): the running sums of their steps, and in
// `held` whether the guess held at each of them.
inline __m128i guess_eight(__m128i mapped, __m128i from, const lane_constants &c, bool &held)
{
    __m128i sums = lane_steps(mapped, c);
    sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 2));
    sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 4));
    sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 8));
    const __m128i predictions = _mm_add_epi16(from, _mm_slli_si128(sums, 2));
    held = _mm_movemask_epi8(lanes_within(mapped, predictions, c)) == 0xFFFF;
    return sums;
}

// Eight positions after `prediction` on the guess of invert_eight_at_a_time
// below; returns the last sample. The residuals may be the samples.
inline uint32_t invert_group(const uint16_t *residuals, uint16_t *samples, uint32_t prediction,
                             uint32_t max_value, const lane_constants &c)
{
    const __m128i mapped = _mm_loadu_si128(reinterpret_cast<const __m128i *>(residuals));
    const __m128i from = _mm_set1_epi16(static_cast<short>(prediction));
    // A flat stretch repeats its prediction, as in all_zero.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(mapped, c.zero)) == 0xFFFF && prediction <= max_value) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(samples), from);
        return prediction;
    }
    bool held = false;
    const __m128i sums = guess_eight(mapped, from, c, held);
    if (!held)
        return invert_scalar(residuals, samples, 0, 8, prediction, max_value);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(samples), _mm_add_epi16(from, sums));
    return (prediction + static_cast<uint32_t>(_mm_extract_epi16(sums, 7))) & 0xFFFFu;
}

// Along one interval, eight positions at once on the guess that every
// residual is within reach of its prediction, as it is for most of a smooth
// signal: the samples are then the prediction plus the prefix sums of the
// steps, with no wrap anywhere. The guess is checked against the
// predictions it gave; the first position where it fails had its true
// prediction, so a group that passes everywhere is exact. A group that fails
// is done again one sample at a time; it is stored only once checked, so
// its residuals are still there for that.
inline uint32_t invert_eight_at_a_time(const uint16_t *residuals, uint16_t *samples, size_t first,
                                       size_t end, uint32_t prediction, uint32_t max_value)
{
    const lane_constants c(max_value);
    size_t i = first;
    for (; end - i >= 8; i += 8)
        prediction = invert_group(residuals + i, samples + i, prediction, max_value, c);
    return invert_scalar(residuals, samples, i, end, prediction, max_value);
}

// The mapper itself, per 16-bit lane: the residuals that gave `samples`
// after `predictions`. For each prediction the inversion is one-to-one on 16
// bits (damaged values included), so this is its exact inverse.
inline __m128i map_lanes(__m128i samples, __m128i predictions, const lane_constants &c)
{
    const __m128i room = _mm_subs_epu16(c.top, predictions); // 0 above the range
    const __m128i theta = _mm_sub_epi16(predictions, _mm_subs_epu16(predictions, room));
    const __m128i lowest = _mm_sub_epi16(predictions, theta);
    const __m128i highest = _mm_add_epi16(predictions, theta);
    const __m128i in_range = _mm_cmpeq_epi16(_mm_subs_epu16(predictions, c.top), c.zero);
    const __m128i beyond =
        _mm_or_si128(_mm_subs_epu16(lowest, samples), _mm_subs_epu16(samples, highest));
    const __m128i within = _mm_and_si128(in_range, _mm_cmpeq_epi16(beyond, c.zero));
    const __m128i error = _mm_sub_epi16(samples, predictions);
    const __m128i near = _mm_xor_si128(_mm_slli_epi16(error, 1), _mm_srai_epi16(error, 15));
    const __m128i bottom = _mm_cmpeq_epi16(_mm_subs_epu16(predictions, c.middle), c.zero);
    const __m128i from_top = _mm_sub_epi16(c.top, samples);
    const __m128i far =
        _mm_xor_si128(from_top, _mm_and_si128(_mm_xor_si128(samples, from_top), bottom));
    return _mm_or_si128(_mm_and_si128(within, near), _mm_andnot_si128(within, far));
}

// The stretch of `length` positions from `first` was inverted after the
// prediction `guess` rather than the true `truth`: put it right. Each
// residual is recovered from the sample the guess gave and the one before
// it, and inverted again after the truth, eight positions at a time, until
// the two roads meet: from a sample they agree on, every sample after is
// the same. On noise they meet within a few samples (at the first that both
// take from the same end of the range); where they never meet, the stretch
// goes at the speed of the road of a single interval.
void correct_stretch(uint16_t *samples, size_t first, size_t length, uint32_t guess, uint32_t truth,
                     uint32_t max_value)
{
    const lane_constants c(max_value);
    uint32_t guessed_before = guess;
    const size_t end = first + length;
    for (size_t i = first; i < end && truth != guessed_before; i += 8) {
        const size_t count = std::min<size_t>(8, end - i);
        alignas(16) uint16_t group[8] = {};
        std::memcpy(group, samples + i, count * sizeof(uint16_t));
        const __m128i guessed = _mm_load_si128(reinterpret_cast<const __m128i *>(group));
        const __m128i before = _mm_or_si128(_mm_slli_si128(guessed, 2),
                                            _mm_cvtsi32_si128(static_cast<int>(guessed_before)));
        guessed_before = group[count - 1];
        _mm_store_si128(reinterpret_cast<__m128i *>(group), map_lanes(guessed, before, c));
        truth = count == 8 ? invert_group(group, samples + i, truth, max_value, c)
                           : invert_scalar(group, samples + i, 0, count, truth, max_value);
    }
}

// `rows` (1 to 4) whole intervals of `period` positions from `start`, too
// few to fill eight lanes: each is cut into stretches, 8 / rows of them,
// that go side by side. A stretch after an interval's first starts from a
// guess, the interval's reference (right for a flat signal), and is put
// right once the stretch before it is done. The first stretch of each
// interval takes the positions that do not divide evenly, beforehand.
void invert_in_stretches(const uint16_t *residuals, uint16_t *samples, const uint16_t *references,
                         size_t start, size_t period, size_t rows, uint32_t max_value)
{
    const size_t pieces = 8 / rows;
    const size_t length = (period - 1) / pieces;
    const size_t lead = period - 1 - pieces * length;
    size_t first[8];
    uint16_t before[8];
    for (size_t k = 0; k < rows; ++k) {
        samples[start + k * period] = references[k];
        first[k] = start + k * period + 1;
    }
    if (lead > 0)
        invert_rows_side_by_side<1>(residuals, samples, first, references, lead, rows, max_value);
    for (size_t k = 0; k < rows; ++k)
        for (size_t j = 0; j < pieces; ++j) {
            const size_t row = k * pieces + j;
            first[row] = start + k * period + 1 + lead + j * length;
            before[row] = j == 0 ? samples[first[row] - 1] : references[k];
        }
    invert_rows_side_by_side<1>(residuals, samples, first, before, length, rows * pieces,
                                max_value);
    for (size_t row = 0; row < rows * pieces; ++row)
        if (row % pieces != 0)
            correct_stretch(samples, first[row], length, before[row], samples[first[row] - 1],
                            max_value);
}

// Whether the guess of invert_eight_at_a_time holds for every group of eight
// in positions [first, end) after `prediction`, and not every residual is 0:
// a smooth signal, along which one interval at a time is quicker than a few
// side by side in eight lanes. (Flat stretches go quicker side by side.)
inline bool guess_holds(const uint16_t *residuals, size_t first, size_t end, uint32_t prediction,
                        uint32_t max_value)
{
    const lane_constants c(max_value);
    __m128i any = c.zero;
    for (size_t i = first; end - i >= 8; i += 8) {
        const __m128i mapped = _mm_loadu_si128(reinterpret_cast<const __m128i *>(residuals + i));
        any = _mm_or_si128(any, mapped);
        bool held = false;
        const __m128i sums =
            guess_eight(mapped, _mm_set1_epi16(static_cast<short>(prediction)), c, held);
        if (!held)
            return false;
        prediction = (prediction + static_cast<uint32_t>(_mm_extract_epi16(sums, 7))) & 0xFFFFu;
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, c.zero)) != 0xFFFF;
}

// Samples wider than 16 bits, in 32-bit lanes: the same steps as
// unmap_residual, four lanes to a register. SSE2 compares 32-bit numbers as
// signed only, so unsigned ones go through with their top bit flipped.
struct wide_lane_constants {
    __m128i zero = _mm_setzero_si128();
    __m128i one = _mm_set1_epi32(1);
    __m128i bias = _mm_set1_epi32(INT32_MIN);
    __m128i top;           // max_value
    __m128i biased_top;    // max_value, flipped
    __m128i biased_middle; // max_value / 2, flipped: nearer the bottom up to here
    explicit wide_lane_constants(uint64_t max_value)
        : top(_mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(max_value)))),
          biased_top(_mm_xor_si128(top, bias)),
          biased_middle(_mm_xor_si128(
              _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(max_value >> 1))), bias))
    {
    }
};

inline __m128i unmap_wide_lanes(__m128i mapped, __m128i predictions, const wide_lane_constants &c)
{
    const __m128i down = _mm_and_si128(mapped, c.one);
    const __m128i halved = _mm_srli_epi32(mapped, 1);
    const __m128i half = _mm_add_epi32(halved, down); // (d + 1) / 2, at most 2^31
    const __m128i step = _mm_xor_si128(halved, _mm_sub_epi32(c.zero, down));
    const __m128i biased_x = _mm_xor_si128(predictions, c.bias);
    const __m128i biased_half = _mm_xor_si128(half, c.bias);
    // Out of reach: h > x, or h > max_value, or x > max_value - h.
    const __m128i beyond =
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(biased_half, biased_x),
                                  _mm_cmpgt_epi32(biased_half, c.biased_top)),
                     _mm_cmpgt_epi32(biased_x, _mm_xor_si128(_mm_sub_epi32(c.top, half), c.bias)));
    const __m128i from_top = _mm_sub_epi32(c.top, mapped);
    const __m128i upper = _mm_cmpgt_epi32(biased_x, c.biased_middle);
    const __m128i outside =
        _mm_xor_si128(mapped, _mm_and_si128(_mm_xor_si128(mapped, from_top), upper));
    const __m128i inside = _mm_add_epi32(predictions, step);
    return _mm_or_si128(_mm_and_si128(beyond, outside), _mm_andnot_si128(beyond, inside));
}

// Rows of four 32-bit values to columns and back.
inline void transpose_wide(__m128i m[4])
{
    const __m128i a0 = _mm_unpacklo_epi32(m[0], m[1]), a1 = _mm_unpackhi_epi32(m[0], m[1]);
    const __m128i a2 = _mm_unpacklo_epi32(m[2], m[3]), a3 = _mm_unpackhi_epi32(m[2], m[3]);
    m[0] = _mm_unpacklo_epi64(a0, a2);
    m[1] = _mm_unpackhi_epi64(a0, a2);
    m[2] = _mm_unpacklo_epi64(a1, a3);
    m[3] = _mm_unpackhi_epi64(a1, a3);
}

// As invert_side_by_side, for words of 32 bits: eight intervals in two
// registers of four lanes, whose chains are independent, four positions at
// a time.
void invert_side_by_side(const uint32_t *residuals, uint32_t *samples, const uint32_t *references,
                         size_t start, size_t period, size_t rows, uint64_t max_value)
{
    const wide_lane_constants c(max_value);
    size_t row_start[8];
    alignas(16) uint32_t first[8];
    for (size_t k = 0; k < 8; ++k) {
        row_start[k] = start + (k < rows ? k : 0) * period;
        first[k] = references[k < rows ? k : 0];
    }
    for (size_t k = 0; k < rows; ++k)
        samples[row_start[k]] = first[k];
    __m128i predictions[2] = {_mm_load_si128(reinterpret_cast<const __m128i *>(first)),
                              _mm_load_si128(reinterpret_cast<const __m128i *>(first + 4))};
    size_t offset = 1;
    for (; period - offset >= 4; offset += 4) {
        __m128i m[2][4];
        // A flat stretch as in all_zero: every residual 0, every prediction
        // in the range.
        __m128i any =
            _mm_or_si128(_mm_cmpgt_epi32(_mm_xor_si128(predictions[0], c.bias), c.biased_top),
                         _mm_cmpgt_epi32(_mm_xor_si128(predictions[1], c.bias), c.biased_top));
        for (size_t k = 0; k < 8; ++k) {
            m[k / 4][k % 4] = _mm_loadu_si128(
                reinterpret_cast<const __m128i *>(residuals + row_start[k] + offset));
            any = _mm_or_si128(any, m[k / 4][k % 4]);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, c.zero)) == 0xFFFF) {
            for (size_t g = 0; g < 2; ++g)
                for (int k = 0; k < 4; ++k)
                    m[g][k] = predictions[g];
        } else {
            transpose_wide(m[0]);
            transpose_wide(m[1]);
            for (int k = 0; k < 4; ++k) {
                predictions[0] = unmap_wide_lanes(m[0][k], predictions[0], c);
                predictions[1] = unmap_wide_lanes(m[1][k], predictions[1], c);
                m[0][k] = predictions[0];
                m[1][k] = predictions[1];
            }
        }
        // Rows to themselves: row k of a flat stretch is lane k repeated.
        for (size_t g = 0; g < 2; ++g)
            transpose_wide(m[g]);
        for (size_t k = 0; k < rows; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(samples + row_start[k] + offset),
                             m[k / 4][k % 4]);
    }
    alignas(16) uint32_t column[8];
    for (; offset < period; ++offset) {
        for (size_t k = 0; k < 8; ++k)
            column[k] = residuals[row_start[k] + offset];
        for (size_t g = 0; g < 2; ++g) {
            predictions[g] =
                unmap_wide_lanes(_mm_load_si128(reinterpret_cast<const __m128i *>(column + 4 * g)),
                                 predictions[g], c);
            _mm_store_si128(reinterpret_cast<__m128i *>(column + 4 * g), predictions[g]);
        }
        for (size_t k = 0; k < rows; ++k)
            samples[row_start[k] + offset] = column[k];
    }
}

#endif

} // namespace

template <class Word>
void invert_prediction(const Word *residuals, Word *samples, const Word *references,
                       const coding_config &config, size_t count)
{
    const auto max_value = static_cast<wide<Word>>((uint64_t{1} << config.resolution) - 1u);
    // The reference positions follow from the block grid alone; an interval
    // longer than the count is the count.
    const auto period = static_cast<size_t>(
        std::min<uint64_t>(uint64_t{config.ref_interval} * config.block_size, count));

    size_t start = 0;
    const Word *reference = references;
#if defined(ZERIK_SSE2_INVERSION)
    // Eight positions at once along a single interval only for 16-bit words.
    constexpr bool lanes = std::is_same_v<Word, uint16_t>;
    // Whole intervals eight at a time while there are two or more: fewer
    // than eight leave lanes empty, which a smooth signal does not pay for.
    while (period > 1) {
        const size_t rows = std::min<size_t>((count - start) / period, 8);
        if (rows == 0)
            break;
        if constexpr (lanes) {
            constexpr size_t TRIAL = 64;
            if (rows < 8 && guess_holds(residuals, start + 1, start + std::min(period, TRIAL + 1),
                                        *reference, max_value))
                break;
            // Too few intervals to fill the lanes, and long enough that a
            // stretch's correction is a small part of it.
            constexpr size_t LEAST_STRETCH = 64;
            if (rows <= 4 && period > 8 / rows * LEAST_STRETCH) {
                invert_in_stretches(residuals, samples, reference, start, period, rows, max_value);
                start += rows * period;
                reference += rows;
                continue;
            }
        }
        if (rows < 2)
            break;
        if constexpr (lanes) {
            // Sixteen at a time in two registers where there are as many
            // and their intervals are short: the starts of sixteen long
            // ones, a multiple of 4 KiB apart, meet in one set of the
            // cache, which holds fewer lines. Not where the signal begins
            // flat either: flat stretches go at the speed of the memory,
            // which sixteen streams at once slow down.
            constexpr size_t SHORT_INTERVAL = 1024;
            if ((count - start) / period >= 16 && period > 8 && period <= SHORT_INTERVAL &&
                !begins_flat(residuals, start, period, 16)) {
                invert_side_by_side<2>(residuals, samples, reference, start, period, 16, max_value);
                start += 16 * period;
                reference += 16;
                continue;
            }
            invert_side_by_side<1>(residuals, samples, reference, start, period, rows, max_value);
        } else {
            invert_side_by_side(residuals, samples, reference, start, period, rows, max_value);
        }
        start += rows * period;
        reference += rows;
    }
#else
    constexpr bool lanes = false;
#endif
    for (; start < count; start += period) {
        const size_t end = std::min(start + period, count);
        const wide<Word> prediction = *reference++;
        samples[start] = static_cast<Word>(prediction);
        if constexpr (lanes)
            invert_eight_at_a_time(residuals, samples, start + 1, end, prediction, max_value);
        else
            invert_guessing(residuals, samples, start + 1, end, prediction, max_value);
    }
}

template void invert_prediction(const uint16_t *, uint16_t *, const uint16_t *,
                                const coding_config &, size_t);
template void invert_prediction(const uint32_t *, uint32_t *, const uint32_t *,
                                const coding_config &, size_t);

} // namespace zerik
