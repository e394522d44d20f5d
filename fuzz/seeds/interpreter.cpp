// Seeds for the interpreter target: the record streams of small scripts
// from our own compiler, covering loops, blocks, IF/ELSE, labels and GO,
// calls and returns, sub-scripts, jumps, choices and expressions.
#include <string>
#include <vector>

#include "compile/compiler.h"
#include "seed_writer.h"

int main(int argc, char** argv) {
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"loop", "!D1=0\n@LOOP D1<5\n{\n!D1=D1+1\n}\n@end\n"},
        {"if_else", "@IF V1=1\n{\n!V2=1\n}\n@ELSE\n{\n!V3=1\n}\n@IF V3=1 !V4=2\n@ELSE\n!V5=3\n"},
        {"labels", ":TOP\n!V1=V1+1\n@IF V1<3 @GO TOP\n:MID\n!V2=V1*3+Q5\n@GO NOWHERE\n"},
        {"calls", "!V1=V1+1\n@IF V1<4 @CALL SUB\n@CALL NOWHERE\n@return\n"},
        {"subscript", "@IF S852=0 @CALL2 SUB:TOP\n!V2=S852\n@CALL2 SUB:NOWHERE\n@end\n"},
        {"jumps", "!V1=V1+1\n@IF V1<3 @JMP _START:MID\n@CHAIN SUB\n"},
        {"choice", "@SWITCH\n{\n<(V1=0)a\n!V2=1\n@BREAK\n<b\n!V3=1\n}\n<stray\n@BREAK\n"},
        {"expressions", "!V100[V1]=V2*3-7/V0%2\n!B5=300\n!E3=1\n!F9=V1<>2 && V2>=1 || V3<0\n@IF S10=0 !S10=1\n"},
    };
    std::vector<kove::fuzz::Seed> seeds;
    for (auto& [name, source] : sources) {
        kove::CompileResult r = kove::CompileScriptSource(source, {}, {});
        std::vector<uint8_t> code = r.script.code;
        if (!code.empty()) code.pop_back();  // the target appends the end byte
        seeds.push_back({name + ".bin", code});
    }
    return kove::fuzz::WriteSeeds(argc, argv, seeds);
}
