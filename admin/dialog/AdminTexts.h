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

// The local service cannot be reached, with the true cause. "%s": the
// path with the system's reason.
inline constexpr const char* kLocalLogNoPermission =
    "Kein Zugriff auf das Live-Protokoll des Kavrin Dienstes auf diesem Rechner (%s). "
    "Nur Mitglieder der Gruppe kavrin dürfen es lesen (sudo adduser NAME kavrin, dann neu anmelden).";
inline constexpr const char* kLocalNoPermission =
    "Keine Berechtigung, die Konfiguration dieses Rechners zu ändern (%s), und der Kavrin Dienst auf diesem "
    "Rechner läuft nicht, um sie zu übernehmen. Starten Sie den Dienst, oder ändern Sie die Konfiguration "
    "als root.";

inline constexpr const char* kProgressCaption = "Kommunikation";
inline constexpr const char* kProgressInitial = "Kommunikation läuft...";
inline constexpr const char* kCancelButton = "&Abbrechen";

inline constexpr const char* kAboutCaption = "Info";
inline constexpr const char* kAboutVersion = "KavrinAdmin Version 3.60";
inline constexpr const char* kAboutMaker = "Verwaltet die Kavrin Dienste im Netzwerk:\n"
                                           "Live-Protokoll, Mail-Abfrage und Konfiguration.";

} // namespace kavrin::adminui::texts
