// The 24-bit linear congruential random-number generator.
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "numeric/numeric.h"

uint32_t RndState = 0x50000;

static bool Rnd_ErrorPending()
{
    return Host_PendingError.load(std::memory_order_relaxed) != 0;
}

static float Rnd_Advance()
{
    RndState = (RndState * RndMultiplier + RndIncrement) & RndMask;
    return static_cast<float>(RndState) * RndScale;
}

float Rnd_Next(float x)
{
    if (Rnd_ErrorPending())
        return 0.0f;
    if (x == 0.0f)
        return static_cast<float>(RndState) * RndScale;
    if (x < 0.0f) {
        // A sum, not an OR: the exponent's top byte is added to the low 24
        // bits, and any carry past bit 23 is masked away by the advance.
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        RndState = (bits & RndMask) + (bits >> 24);
    }
    return Rnd_Advance();
}

// Bits 8 to 23 come from the seed; the low 8 bits of the old state stay.
static void Rnd_SeedMiddleBits(uint32_t seedBits16)
{
    RndState = (RndState & 0xFF) | ((seedBits16 & 0xFFFF) << 8);
}

void Rnd_Randomize(double seed)
{
    if (Rnd_ErrorPending())
        return;
    const uint32_t high = static_cast<uint32_t>(std::bit_cast<uint64_t>(seed) >> 32);
    Rnd_SeedMiddleBits((high ^ (high >> 16)) & 0xFFFF);
}

// Parses one line as a whole number from -32768 to 32767, blanks around it
// allowed. Returns false for anything else.
static bool Rnd_ParseSeed(const char* line, int32_t* seed)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(line, &end, 10);
    if (end == line || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    if (*end != '\0' || value < -32768 || value > 32767)
        return false;
    *seed = static_cast<int32_t>(value);
    return true;
}

void Rnd_RandomizeFrom(std::FILE* input, std::FILE* output)
{
    if (Rnd_ErrorPending())
        return;
    int32_t seed = 0;
    char line[256];
    for (;;) {
        std::fputs("Random-number seed (-32768 to 32767)? ", output);
        std::fflush(output);
        if (std::fgets(line, sizeof line, input) == nullptr) {
            // End of input: nobody is there to answer, so take 0 and end
            // the prompt's line.
            seed = 0;
            std::fputc('\n', output);
            break;
        }
        const size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] != '\n' && !std::feof(input)) {
            // Longer than any number in range: drop the rest of the line.
            int c;
            while ((c = std::fgetc(input)) != EOF && c != '\n') {
            }
            continue;
        }
        if (Rnd_ParseSeed(line, &seed))
            break;
    }
    Rnd_SeedMiddleBits(static_cast<uint32_t>(seed));
}

void Rnd_Randomize()
{
    Rnd_RandomizeFrom(stdin, stdout);
}

uint32_t Rnd_State()
{
    return RndState;
}

void Rnd_SetState(uint32_t state)
{
    RndState = state;
}
