/*
 * Writes the cases to a temporary folder, one tab-separated line each, lets a Perl script answer
 * them line by line and parses the answers. Only the order pairs an answer with its case.
 * Patterns, subjects and substituted texts travel as hex, so tabs, line feeds and NUL bytes in
 * them cannot break the line format.
 */
#include "PerlOracle.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace regex_test {

namespace {

// The -1 given to split keeps an empty last field, so an empty subject still arrives. eval turns a
// pattern Perl rejects into an E line, which keeps the answers in step. Adding 0 makes the count
// of a failed s/// a number.
const char* const kScript = R"PERL(
use strict;
no warnings;
sub unhex { my $h = shift; return pack('H*', $h); }
while (my $line = <STDIN>) {
    chomp $line;
    my ($p, $f, $s) = split /\t/, $line, -1;
    my $pat = unhex($p);
    my $subj = unhex($s);
    my $re = eval { my $m = $f eq '' ? '' : "(?$f)"; qr/$m$pat/ };
    if (!defined $re) { print "E\n"; next; }
    my @out;
    if ($subj =~ $re) {
        push @out, 'M';
        for my $i (0 .. $#+) {
            if (defined $-[$i]) { push @out, $-[$i], $+[$i]; } else { push @out, -1, -1; }
        }
    } else {
        push @out, 'N';
    }
    my $copy = $subj;
    my $count = ($copy =~ s/$re/<$&>/g) + 0;
    push @out, 'S', $count, unpack('H*', $copy);
    print join(' ', @out), "\n";
}
)PERL";

// The unsigned char keeps both digit indexes within 0 to 15 for high bytes: 0xE4 becomes "e4".
std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

bool perl_available() { return std::system("perl -e 1 >/dev/null 2>&1") == 0; }

std::vector<oracle_result> run_perl(const std::vector<oracle_case>& cases) {
    char dir_template[] = "/tmp/regex_oracle_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr)
        return {};
    const std::filesystem::path folder(dir);
    {
        // The inner scope closes and flushes both files before Perl reads them.
        std::ofstream script(folder / "oracle.pl");
        script << kScript;
        std::ofstream input(folder / "cases.txt", std::ios::binary);
        for (const oracle_case& c : cases)
            input << hex(c.pattern) << '\t' << c.flags << '\t' << hex(c.subject) << '\n';
    }
    const std::string command = "perl '" + (folder / "oracle.pl").string() + "' < '" + (folder / "cases.txt").string() +
                                "' > '" + (folder / "out.txt").string() + "' 2>/dev/null";
    std::vector<oracle_result> results;
    if (std::system(command.c_str()) == 0) {
        std::ifstream output(folder / "out.txt");
        std::string line;
        while (std::getline(output, line)) {
            std::istringstream in(line);
            oracle_result r;
            std::string tag;
            in >> tag;
            if (tag != "E") {
                r.compiled = true;
                r.matched = tag == "M";
                std::string word;
                while (in >> word && word != "S")
                    r.offsets.push_back(std::stol(word));
                // An empty substituted text leaves nothing to read here, so sub stays empty and
                // unhex returns an empty string.
                std::string sub;
                in >> r.count >> sub;
                r.substituted = unhex(sub);
            }
            results.push_back(std::move(r));
        }
    }
    std::filesystem::remove_all(folder);
    // A partial answer is dropped whole, so callers get one result per case or none.
    if (results.size() != cases.size())
        results.clear();
    return results;
}

} // namespace regex_test
