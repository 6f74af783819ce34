// The few German texts of the dialogs that the string table does not hold:
// the field checks' warnings (what the dialog framework itself says when a
// field cannot be taken) and the labels that stand beside a field without a
// text of its own. Kept in one place so the pages and the checks say the
// same thing the same way.
#pragma once

namespace kavrin::configui::texts {

// Field checks. "%d" is replaced by the range's ends.
inline constexpr const char* kWholeNumber = "Bitte geben Sie eine ganze Zahl ein.";
inline constexpr const char* kWholeNumberRange = "Bitte geben Sie eine ganze Zahl zwischen %d und %d ein.";
inline constexpr const char* kTimeOfDay = "Bitte geben Sie eine gültige Uhrzeit zwischen 00:00 und 23:59 ein.";
// "%d": the most characters the field takes.
inline constexpr const char* kTooManyCharacters = "Bitte geben Sie nicht mehr als %d Zeichen ein.";
inline constexpr const char* kStepAtLeastOne = "Bitte geben Sie als Abstand mindestens 1 Minute ein.";
inline constexpr const char* kOldDomainMissing = "Bitte geben Sie den Domainnamen ein, der ersetzt werden soll.";
inline constexpr const char* kNewDomainMissing = "Bitte geben Sie den Domainnamen ein, der eingesetzt werden soll.";
// Fields a record is useless without.
inline constexpr const char* kDomainMissing = "Bitte geben Sie einen Domainnamen ein.";
inline constexpr const char* kBlocklistMissing = "Bitte geben Sie den Namen des Spamblock Servers ein.";
inline constexpr const char* kServerMissing = "Bitte geben Sie den POP3/IMAP Server ein.";
inline constexpr const char* kUserMissing = "Bitte geben Sie den Benutzernamen ein.";
inline constexpr const char* kPasswordMissing = "Bitte geben Sie das Passwort ein.";
inline constexpr const char* kConditionTextMissing = "Bitte geben Sie die Zeichenkette ein, nach der gesucht werden soll.";
inline constexpr const char* kRuleAddressMissing = "Bitte geben Sie die Adresse ein, an die die Email gesendet werden soll.";
// "%s": the text, then the pattern engine's own reason.
inline constexpr const char* kBadPattern = "\"%s\" ist kein gültiges Suchmuster: %s";
// "%s": the registry file.
inline constexpr const char* kRegistryUnavailable = "Die Konfigurationsdatei %s kann nicht geöffnet werden.";
inline constexpr const char* kRegistryNotSaved = "Die Konfiguration konnte nicht in %s gespeichert werden.";

// Why dial-up is not offered on the Connection page. "%s": a path.
inline constexpr const char* kDialupNoProgram =
    "DFÜ-Netzwerk nicht verfügbar: pppd ist nicht installiert (%s fehlt).";
inline constexpr const char* kDialupNoPhoneBook =
    "DFÜ-Netzwerk nicht verfügbar: der Ordner der Verbindungen %s fehlt oder kann nicht gelesen werden.";
inline constexpr const char* kDialupNoEntries = "DFÜ-Netzwerk nicht verfügbar: in %s ist keine Verbindung eingerichtet.";
inline constexpr const char* kDialupRemoteNone =
    "DFÜ-Netzwerk nicht verfügbar: auf dem Rechner des Dienstes ist keine Verbindung eingerichtet "
    "(pppd und /etc/ppp/peers).";

// The setup's removal when systemd does not know the unit. "%s": the unit.
inline constexpr const char* kUnitNotInstalled = " - %s ist nicht installiert";

// Word-list files. "%s": the file, then the system's reason.
inline constexpr const char* kFileUnreadable = "Die Datei %s kann nicht gelesen werden: %s";
inline constexpr const char* kNotARegularFile = "keine gewöhnliche Datei";
// "%s": the file; "%d": the line that holds a control character.
inline constexpr const char* kNotATextFile =
    "Die Datei %s ist keine Textdatei (Steuerzeichen in Zeile %d) und wird nicht importiert.";
inline constexpr const char* kFileNotWritten = "Die Datei %s konnte nicht geschrieben werden: %s";
inline constexpr const char* kOpenFileCaption = "Öffnen";
inline constexpr const char* kSaveFileCaption = "Speichern unter";

// Labels of fields that have no text of their own.
inline constexpr const char* kPasswordLabel = "Passwort:";
inline constexpr const char* kTimeoutLabel = "Timeout (Sekunden):";
inline constexpr const char* kDomainExample = "Beispiel: firma.de";

} // namespace kavrin::configui::texts
