// The word-list dialog with a hundred thousand entries, as the user works
// it on the offscreen platform (or any other, by QT_QPA_PLATFORM): the edit
// button of the Spam page opens it, its buttons import a file, add an
// entry and remove one, and OK goes back to the page (the page takes the
// list and counts it). Each action is timed from the button's click to the
// window painted again (an import: to its list painted), best of
// KAVRIN_BENCH_RUNS runs (default 3). Then a file of a million words is
// imported, and the longest time the window went without handling its
// events meanwhile is reported. The exit code is 2 when an action takes
// 300 ms or more.
#include "bench/BenchSupport.h"

#include "configui/dialogs/Dia_Listedit.h"
#include "configui/dialogs/OneTextDialogs.h"
#include "configui/dialogs/Dia_ListeditIds.h"
#include "configui/framework/UiSeams.h"
#include "configui/framework/WordListBox.h"
#include "configui/logic/PageValues.h"
#include "configui/pages/Prop_Spam.h"
#include "configui/pages/Prop_SpamIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kavrin::configui;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEntries = 100000;
constexpr std::size_t kLongImportEntries = 1000000;
constexpr double kLimitSeconds = 0.3;

// Words in no order, some repeated, of mixed case, as a real list has them.
std::vector<std::string> MakeWords(std::size_t count)
{
    std::mt19937 random(35);
    std::uniform_int_distribution<int> length(4, 14);
    std::uniform_int_distribution<int> letter(0, 51);
    std::vector<std::string> words;
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 50 == 49) {
            words.push_back(words[i / 2]);
            continue;
        }
        std::string word;
        for (int n = length(random); n > 0; --n) {
            const int c = letter(random);
            word += static_cast<char>(c < 26 ? 'a' + c : 'A' + c - 26);
        }
        words.push_back(word);
    }
    return words;
}

// Dialogs are not run: the word-list dialog is shown and drawn, the add
// dialog gets its text and OK, the file dialog answers with the file.
class BenchSeams : public UiSeams {
public:
    std::string file;
    std::function<bool(QDialog&)> run;

    void ShowMessage(QWidget*, const std::string& text, const std::string&, MessageIcon) override
    {
        std::fprintf(stderr, "word_list_dialog: message: %s\n", text.c_str());
    }
    std::optional<std::string> ChooseFile(QWidget*, const std::string&, const std::string&, bool) override
    {
        return file;
    }
    bool RunDialog(QDialog& dialog) override { return run(dialog); }
};

// The window painted: what the click left queued handled, then a paint.
void Drawn(QWidget& widget)
{
    QApplication::processEvents();
    widget.repaint();
}

void Click(QWidget& parent, int id)
{
    parent.findChild<QAbstractButton*>(QString::number(id))->click();
}

void WaitForImport(const Dia_Listedit& dialog)
{
    while (dialog.Importing())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void WriteWords(const std::string& file, const std::vector<std::string>& words)
{
    std::ofstream out(file, std::ios::binary);
    for (const std::string& word : words)
        out << "  " << word << " \r\n";
}

struct Figure {
    const char* action;
    double best = 1e9;
};

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const char* runsText = std::getenv("KAVRIN_BENCH_RUNS");
    const int runs = runsText && std::atoi(runsText) > 0 ? std::atoi(runsText) : 3;
    kavrin::bench::Workspace workspace;

    const std::vector<std::string> words = MakeWords(kEntries);
    const std::string wordsFile = (std::filesystem::current_path() / "words.txt").string();
    const std::string longFile = (std::filesystem::current_path() / "long.txt").string();
    WriteWords(wordsFile, words);
    WriteWords(longFile, MakeWords(kLongImportEntries));

    std::vector<Figure> figures = {{"open from the page"}, {"import"}, {"add"}, {"remove"}, {"OK to the page"}};
    const auto timed = [&figures](std::size_t index, const std::function<void()>& action) {
        const auto start = Clock::now();
        action();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        figures[index].best = std::min(figures[index].best, seconds);
    };
    double longImport = 0;
    double longestPause = 0;

    for (int run = 0; run <= runs; ++run) {
        // The last run imports the long file instead of timing the actions.
        const bool longRun = run == runs;
        BenchSeams seams;
        seams.file = wordsFile;
        SpamValues values;
        values.Blacklist.Subject = words;
        Prop_Spam page(values, seams);
        page.EnsureBuilt();
        page.show();
        Drawn(page);

        Clock::time_point openStart;
        seams.run = [&](QDialog& shown) {
            auto* dialog = dynamic_cast<Dia_Listedit*>(&shown);
            if (!dialog) { // the add dialog: a word and OK
                shown.findChild<QLineEdit*>("1032")->setText("Gewinnspiel");
                return true;
            }
            shown.show();
            Drawn(shown);
            if (longRun) {
                seams.file = longFile;
                // A tick every 10 ms shows how long the window went without
                // handling its events.
                auto last = Clock::now();
                QTimer ticks;
                QObject::connect(&ticks, &QTimer::timeout, [&] {
                    const auto now = Clock::now();
                    longestPause = std::max(longestPause, std::chrono::duration<double>(now - last).count());
                    last = now;
                });
                ticks.start(10);
                const auto start = Clock::now();
                Click(shown, ListeditId::Import);
                WaitForImport(*dialog);
                Drawn(shown);
                longImport = std::chrono::duration<double>(Clock::now() - start).count();
                if (dialog->m_list.size() != kLongImportEntries)
                    std::fprintf(stderr, "word_list_dialog: %zu entries after the long import\n", dialog->m_list.size());
                return false;
            }
            figures[0].best =
                std::min(figures[0].best, std::chrono::duration<double>(Clock::now() - openStart).count());

            timed(1, [&] {
                Click(shown, ListeditId::Import);
                WaitForImport(*dialog);
                Drawn(shown);
            });
            timed(2, [&] {
                Click(shown, ListeditId::Add);
                Drawn(shown);
            });
            auto* box = shown.findChild<WordListBox*>(QString::number(ListeditId::List));
            box->setCurrentRow(box->count() / 2);
            timed(3, [&] {
                Click(shown, ListeditId::Remove);
                Drawn(shown);
            });
            if (dialog->m_list.size() != kEntries)
                std::fprintf(stderr, "word_list_dialog: %zu entries after import, add and remove\n",
                             dialog->m_list.size());
            openStart = Clock::now();
            return true;
        };
        openStart = Clock::now();
        Click(page, kavrin::configui::SpamId::BlackSubjectButton);
        Drawn(page);
        if (longRun)
            continue;
        // From the dialog's OK (the end of its run) to the page drawn with
        // the list taken and counted.
        figures[4].best =
            std::min(figures[4].best, std::chrono::duration<double>(Clock::now() - openStart).count());
        if (values.Blacklist.Subject.size() != kEntries)
            std::fprintf(stderr, "word_list_dialog: the page took %zu entries\n", values.Blacklist.Subject.size());
    }

    bool within = true;
    std::printf("word-list dialog, %zu entries, best of %d runs:\n", kEntries, runs);
    for (const Figure& f : figures) {
        std::printf("  %-20s %8.1f ms\n", f.action, f.best * 1000);
        within &= f.best < kLimitSeconds;
    }
    std::printf("import of %zu words: %.1f ms, the window's longest pause meanwhile %.1f ms\n", kLongImportEntries,
                longImport * 1000, longestPause * 1000);
    std::printf("peak RSS %ld MB\n", kavrin::bench::PeakRssKb() / 1024);
    if (!within)
        std::printf("an action took %.0f ms or more\n", kLimitSeconds * 1000);
    return within ? 0 : 2;
}
