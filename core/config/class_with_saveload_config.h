// class_with_saveload_config: what the administrator channel needs of the
// program whose configuration it transfers. ConfigLines holds the pieces of
// the text (at most 200 bytes each): SaveConfig fills them for a download,
// LoadConfig takes an upload that the channel has put there, and says
// false only when the upload was read whole but could not be saved (the
// channel answers that as a failure; the settings in force stay those
// stored). The service gives it to the channel by reference
// (service/app/ServiceConfigText.h).
#pragma once

#include <string>
#include <vector>

class class_with_saveload_config {
public:
    virtual ~class_with_saveload_config() = default;

    virtual void SaveConfig() = 0;
    [[nodiscard]] virtual bool LoadConfig() = 0;

    std::vector<std::string> ConfigLines;
};
