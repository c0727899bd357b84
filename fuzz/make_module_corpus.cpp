// Writes the module fuzz target's seed corpus into a directory:
//   make_module_corpus fuzz/corpus/module
#include <cstdio>
#include <string>

#include "module_seeds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    int written = 0;
    for (const termcmd::fuzz::Seed& seed : termcmd::fuzz::ModuleSeeds()) {
        // The seed's name is the file name, so a name used twice would keep only the last input,
        // and a file already there is replaced.
        std::string path = std::string(argv[1]) + "/" + seed.name;
        // Binary mode, since inputs hold NULs and line-end bytes that must arrive unchanged.
        FILE* file = fopen(path.c_str(), "wb");
        if (file == nullptr ||
            fwrite(seed.input.data(), 1, seed.input.size(), file) != seed.input.size()) {
            perror(path.c_str());
            return 1;
        }
        fclose(file);
        ++written;
    }
    printf("%d seeds written to %s\n", written, argv[1]);
    return 0;
}
