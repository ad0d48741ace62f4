#include "tests/tlv_sdk/voice/CrossCorrelation.h"

#include <cmath>
#include <complex>
#include <utility>

namespace tlv::voice::test {
namespace {

using Spectrum = std::vector<std::complex<double>>;

// In-place radix-2 transform of a power-of-two length; `inverse` leaves out the 1/n scaling.
void transform(Spectrum& values, bool inverse) {
    const std::size_t n = values.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j |= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2 * M_PI / static_cast<double>(length) * (inverse ? 1 : -1);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> twiddle(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> even = values[start + k];
                const std::complex<double> odd = values[start + k + length / 2] * twiddle;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                twiddle *= step;
            }
        }
    }
}

}  // namespace

std::vector<double> crossCorrelation(const std::vector<std::int16_t>& input, const std::vector<std::int16_t>& output,
                                     std::size_t maxLag) {
    // Long enough that no product wraps around onto a lag asked for.
    std::size_t n = 1;
    while (n < input.size() + output.size()) {
        n <<= 1;
    }
    // Both signals in one transform: the input as the real part, the output as the imaginary.
    Spectrum both(n);
    for (std::size_t i = 0; i < input.size(); ++i) {
        both[i].real(input[i]);
    }
    for (std::size_t i = 0; i < output.size(); ++i) {
        both[i].imag(output[i]);
    }
    transform(both, false);
    Spectrum products(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::complex<double> mirrored = std::conj(both[(n - k) % n]);
        const std::complex<double> inputPart = (both[k] + mirrored) * 0.5;
        const std::complex<double> outputPart = (both[k] - mirrored) * std::complex<double>(0, -0.5);
        products[k] = std::conj(inputPart) * outputPart;
    }
    transform(products, true);
    // Lags past the output's end overlap nothing; their slots hold wrapped-around products.
    std::vector<double> sums(maxLag + 1, 0.0);
    for (std::size_t lag = 0; lag <= maxLag && lag < output.size(); ++lag) {
        sums[lag] = products[lag].real() / static_cast<double>(n);
    }
    return sums;
}

}  // namespace tlv::voice::test
