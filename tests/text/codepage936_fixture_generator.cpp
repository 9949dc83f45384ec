// Writes what Windows' MultiByteToWideChar gives for every sequence of
// Codepage936Sequences(), in that order, each with its zero terminator
// unit: the fixture that the converter tests compare with.
// Usage: codepage936_fixture_generator OUTPUT_FILE
#include "tests/text/codepage936_sequences.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: codepage936_fixture_generator OUTPUT_FILE\n");
        // Exit code 2 for wrong usage, 1 for a failed conversion or write.
        return 2;
    }
    const std::vector<ByteBuffer> sequences = Codepage936Sequences();
    std::string fixture;
    for (const ByteBuffer& sequence : sequences) {
        const std::string run(sequence.begin(), sequence.end());
        // Length -1 makes the count include the terminating null. No sequence holds a zero byte,
        // so the null ends exactly the sequence.
        const int units = MultiByteToWideChar(936, 0, run.c_str(), -1, nullptr, 0);
        std::vector<wchar_t> wide(units > 0 ? static_cast<std::size_t>(units) : 0);
        // With flags 0, bytes that do not form a character are replaced rather than refused, so
        // only a zero count or a second count that differs stops the run.
        if (wide.empty() || MultiByteToWideChar(936, 0, run.c_str(), -1, wide.data(), units) != units) {
            std::fprintf(stderr, "code page 936 refused a sequence of %zu bytes\n", sequence.size());
            return 1;
        }
        // Each unit is written low byte first, terminator included: U+4E00 gives 00 4e. The test
        // splits on the 00 00 pairs.
        for (const wchar_t unit : wide) {
            fixture.push_back(static_cast<char>(unit & 0xFF));
            fixture.push_back(static_cast<char>((unit >> 8) & 0xFF));
        }
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(fixture.data(), static_cast<std::streamsize>(fixture.size()));
    // Closing first flushes the stream, so a failed write shows in the check below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu sequences, %zu bytes: %s\n", sequences.size(), fixture.size(), argv[1]);
    return 0;
}
