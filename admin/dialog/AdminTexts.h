// The texts of KavrinAdmin's dialogs (captions and controls) and of its
// log lines; the message-box texts come from the string table.
#pragma once

namespace kavrin::adminui::texts {

inline constexpr const char* kMainCaption = "Kavrin Administrator";
inline constexpr const char* kServersLabel = "Verfügbare Kavrin Server:";
inline constexpr const char* kStartButton = "Abfrage der Mail jetzt &starten";
inline constexpr const char* kConfigureButton = "Server &Konfigurieren";
inline constexpr const char* kExitButton = "&Beenden (Dienst läuft weiter)";
inline constexpr const char* kLocalSuffix = " \\ local";
inline constexpr const char* kEntrySeparator = "\\ ";
inline constexpr const char* kNoTimer = "Warning: Could not create timer for automatic refresh.";
inline constexpr const char* kLocalServiceGone =
    "Der Kavrin Dienst auf diesem Rechner läuft nicht: kein Live-Protokoll. "
    "Die Konfiguration kann trotzdem bearbeitet werden; sie gilt, sobald der Dienst wieder läuft.";

inline constexpr const char* kProgressCaption = "Communication";
inline constexpr const char* kProgressInitial = "Communicating...";
inline constexpr const char* kCancelButton = "&Cancel";

inline constexpr const char* kAboutCaption = "Info";
inline constexpr const char* kAboutVersion = "KavrinAdmin Version 3.60";
inline constexpr const char* kAboutMaker = "Verwaltet die Kavrin Dienste im Netzwerk:\n"
                                           "Live-Protokoll, Mail-Abfrage und Konfiguration.";

} // namespace kavrin::adminui::texts
