// One QApplication for the whole test program, on Qt's offscreen platform,
// with the C character locale the programs set after creating theirs.
// Linked into every test program of the Qt windows. The offscreen screen is
// 1280 x 900 at 96 dpi, a small desktop of the kind the windows must fit
// (Qt's own default, 800 x 800, is smaller than any desktop in use);
// KAVRIN_TEST_SCREEN ("1024x768") names another size, for a test that runs
// the program again on a smaller screen (with QT_SCALE_FACTOR, scaled).
#include <QApplication>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string ScreenText()
{
    int width = 1280;
    int height = 900;
    if (const char* size = std::getenv("KAVRIN_TEST_SCREEN"))
        if (std::sscanf(size, "%dx%d", &width, &height) != 2)
            std::fprintf(stderr, "KAVRIN_TEST_SCREEN is not WIDTHxHEIGHT: %s\n", size);
    return R"({"screens": [{"name": "Offscreen", "x": 0, "y": 0, "width": )" + std::to_string(width) +
           R"(, "height": )" + std::to_string(height) + R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
}

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string platform = "offscreen";
        char path[] = "/tmp/kavrin-qt-screen-XXXXXX";
        if (const int fd = ::mkstemp(path); fd >= 0) {
            const std::string text = ScreenText();
            const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            if (written) {
                m_screenFile = path;
                platform += ":configfile=" + m_screenFile;
            }
        }
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        std::setlocale(LC_CTYPE, "C");
    }
    void TearDown() override
    {
        m_app.reset();
        if (!m_screenFile.empty())
            std::remove(m_screenFile.c_str());
    }

private:
    int m_argc = 1;
    char* m_argv[2] = {program_invocation_short_name, nullptr};
    std::unique_ptr<QApplication> m_app;
    std::string m_screenFile;
};

[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
