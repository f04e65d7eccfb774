// Converts a UTF-8 text file (our sources are UTF-8) into the GBK bytes the program reads.
#include "protocol/core/gbk.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: to_gbk IN OUT\n");
        return 2;
    }
    // Read in binary so the bytes reach the converter unchanged.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "to_gbk: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string gbk = kestrel::gbk::FromUtf8(text.str());
    // The check counts on each character GBK lacks coming out as an extra '?'; comparing with the
    // input's own '?' count keeps real question marks from tripping it.
    const auto marks = [](const std::string& s) { return std::count(s.begin(), s.end(), '?'); };
    if (marks(gbk) != marks(text.str())) {
        std::fprintf(stderr, "to_gbk: %s holds characters GBK lacks\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << gbk;
    // Also 1 when OUT could not be opened, since the stream is then not good.
    return out.good() ? 0 : 1;
}
