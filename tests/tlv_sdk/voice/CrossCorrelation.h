#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlv::voice::test {

// For every lag from 0 to `maxLag`, the sum of input[i] * output[i + lag] over the samples where
// both exist: all lags at once through the Fourier transform, instead of one sum per lag.
std::vector<double> crossCorrelation(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& output,
                                     std::size_t maxLag);

}  // namespace tlv::voice::test
