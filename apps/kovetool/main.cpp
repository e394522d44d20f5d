// kovetool: the authoring and modding toolchain.
#include <string>
#include <vector>

#include "tools/tool.h"

int main(int argc, char** argv) {
    return kove::RunKovetool(std::vector<std::string>(argv + 1, argv + argc));
}
