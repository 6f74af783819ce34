// class_with_saveload_config: what the administrator channel needs of the
// program whose configuration it transfers. ConfigLines holds the pieces of
// the text (at most 200 bytes each): SaveConfig fills them for a download,
// LoadConfig takes an upload that the channel has put there, and says
// true only when the whole text was read and saved (or, read whole, waits
// for the end of a cycle); otherwise LoadRefusal holds why, as the one
// line the log got (the channel answers a failure with it; the settings in
// force stay those stored). The service gives it to the channel by
// reference (service/app/ServiceConfigText.h).
#pragma once

#include <string>
#include <vector>

class class_with_saveload_config {
public:
    virtual ~class_with_saveload_config() = default;

    virtual void SaveConfig() = 0;
    [[nodiscard]] virtual bool LoadConfig() = 0;

    std::vector<std::string> ConfigLines;
    std::string LoadRefusal;
};
