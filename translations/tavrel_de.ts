<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ArrangementClipboard</name>
    <message>
        <source>The clipboard holds no arrangements.</source>
        <translation>Die Zwischenablage enthält keine Arrangements.</translation>
    </message>
    <message>
        <source>No arrangement is chosen to paste into.</source>
        <translation>Es ist kein Arrangement gewählt, in das eingefügt werden kann.</translation>
    </message>
    <message>
        <source>The arrangements come from a bank of %1-byte records with names of %2 characters; this bank has %3-byte records. Nothing was pasted.</source>
        <translation>Die Arrangements stammen aus einer Bank mit Einträgen zu %1 Byte und Namen zu %2 Zeichen; diese Bank hat Einträge zu %3 Byte. Es wurde nichts eingefügt.</translation>
    </message>
    <message>
        <source>%1 arrangements pasted at record %2 would run past the last record, %3. Nothing was pasted.</source>
        <translation>%1 Arrangements, eingefügt ab Eintrag %2, reichten über den letzten Eintrag, %3, hinaus. Es wurde nichts eingefügt.</translation>
    </message>
</context>
<context>
    <name>ArrangementDlg</name>
    <message>
        <source>arrangement %1</source>
        <translation>Arrangement %1</translation>
    </message>
    <message>
        <source>Rename of %1</source>
        <translation>Umbenennen von %1</translation>
    </message>
    <message>
        <source>rename %1</source>
        <translation>%1 umbenennen</translation>
    </message>
    <message>
        <source>Drum Settings of %1</source>
        <translation>Drum-Einstellungen von %1</translation>
    </message>
    <message>
        <source>change the drum settings of %1</source>
        <translation>die Drum-Einstellungen von %1 ändern</translation>
    </message>
    <message>
        <source>Properties of %1</source>
        <translation>Eigenschaften von %1</translation>
    </message>
    <message>
        <source>change the properties of %1</source>
        <translation>die Eigenschaften von %1 ändern</translation>
    </message>
    <message>
        <source>An arrangement name cannot hold a NUL character.</source>
        <translation>Ein Arrangement-Name kann kein NUL-Zeichen enthalten.</translation>
    </message>
    <message>
        <source>“%1” cannot be part of an arrangement name: the bank stores only Latin-1 characters.</source>
        <translation>„%1“ kann nicht Teil eines Arrangement-Namens sein: Die Bank speichert nur Latin-1-Zeichen.</translation>
    </message>
    <message>
        <source>The name was cut to the %1 characters an arrangement name holds: “%2”.</source>
        <translation>Der Name wurde auf die %1 Zeichen gekürzt, die ein Arrangement-Name fasst: „%2“.</translation>
    </message>
    <message>
        <source>Cannot open the properties of arrangement %1: %2.</source>
        <translation>Die Eigenschaften von Arrangement %1 können nicht geöffnet werden: %2.</translation>
    </message>
</context>
<context>
    <name>ArrangementPanel</name>
    <message>
        <source>Track</source>
        <translation>Spur</translation>
    </message>
    <message>
        <source>The track, as the keyboard names it</source>
        <translation>Die Spur, wie das Keyboard sie nennt</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>The sound the track plays; click it to choose another from the list</source>
        <translation>Der Sound, den die Spur spielt; anklicken, um einen anderen aus der Liste zu wählen</translation>
    </message>
    <message>
        <source>Pair C</source>
        <translation>Paar C</translation>
    </message>
    <message>
        <source>Pair code, value C (0 to 10): one of the two values, C and D, packed into track byte 4. Its meaning on the keyboard is not known.</source>
        <translation>Paarcode, Wert C (0 bis 10): einer der beiden Werte C und D, die in Spur-Byte 4 gepackt sind. Seine Bedeutung im Keyboard ist nicht bekannt.</translation>
    </message>
    <message>
        <source>Pair D</source>
        <translation>Paar D</translation>
    </message>
    <message>
        <source>Pair code, value D (0 to 10): one of the two values, C and D, packed into track byte 4. Its meaning on the keyboard is not known.</source>
        <translation>Paarcode, Wert D (0 bis 10): einer der beiden Werte C und D, die in Spur-Byte 4 gepackt sind. Seine Bedeutung im Keyboard ist nicht bekannt.</translation>
    </message>
    <message>
        <source>Byte 2</source>
        <translation>Byte 2</translation>
    </message>
    <message>
        <source>Track byte 2 (raw value, 0 to 255); its meaning is not known</source>
        <translation>Spur-Byte 2 (Rohwert, 0 bis 255); seine Bedeutung ist nicht bekannt</translation>
    </message>
    <message>
        <source>Byte 3</source>
        <translation>Byte 3</translation>
    </message>
    <message>
        <source>Track byte 3 (raw value, 0 to 255); its meaning is not known</source>
        <translation>Spur-Byte 3 (Rohwert, 0 bis 255); seine Bedeutung ist nicht bekannt</translation>
    </message>
    <message>
        <source>Byte 5</source>
        <translation>Byte 5</translation>
    </message>
    <message>
        <source>Track byte 5 (signed value, -128 to 127); its meaning is not known</source>
        <translation>Spur-Byte 5 (Wert mit Vorzeichen, -128 bis 127); seine Bedeutung ist nicht bekannt</translation>
    </message>
    <message>
        <source>Bit 6.2</source>
        <translation>Bit 6.2</translation>
    </message>
    <message>
        <source>Bit 2 of track byte 6 (0 or 1); its meaning is not known</source>
        <translation>Bit 2 von Spur-Byte 6 (0 oder 1); seine Bedeutung ist nicht bekannt</translation>
    </message>
    <message>
        <source>Instrument definition file</source>
        <translation>Instrumentdefinitionsdatei</translation>
    </message>
    <message>
        <source>Instrument definitions (*.def *.txt *.ins);;All files (*)</source>
        <translation>Instrumentdefinitionen (*.def *.txt *.ins);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Point at an arrangement, or move to it with the arrow keys.</source>
        <translation>Zeigen Sie auf ein Arrangement oder wählen Sie es mit den Pfeiltasten.</translation>
    </message>
    <message>
        <source>&amp;Definition file:</source>
        <translation>&amp;Definitionsdatei:</translation>
    </message>
    <message>
        <source>none: built-in names</source>
        <translation>keine: eingebaute Namen</translation>
    </message>
    <message>
        <source>Name the sounds from an instrument definition file</source>
        <translation>Die Sounds nach einer Instrumentdefinitionsdatei benennen</translation>
    </message>
    <message>
        <source>Use the built-in sound names only</source>
        <translation>Nur die eingebauten Soundnamen verwenden</translation>
    </message>
    <message>
        <source>Choose the head sound from the list of sounds</source>
        <translation>Den Kopf-Sound aus der Soundliste wählen</translation>
    </message>
    <message>
        <source>Tempo, 30 to 240: Enter or leaving the field stores it</source>
        <translation>Tempo, 30 bis 240: Eingabetaste oder Verlassen des Feldes speichert es</translation>
    </message>
    <message>
        <source>Head &amp;sound:</source>
        <translation>Kopf-&amp;Sound:</translation>
    </message>
    <message>
        <source>Choose the sound of %1</source>
        <translation>Den Sound von %1 wählen</translation>
    </message>
    <message>
        <source>Sound of %1: %2</source>
        <translation>Sound von %1: %2</translation>
    </message>
    <message>
        <source>Pair %1 of %2</source>
        <translation>Paar %1 von %2</translation>
    </message>
    <message>
        <source>arrangement %1</source>
        <translation>Arrangement %1</translation>
    </message>
    <message>
        <source>%1 %2 %3</source>
        <translation>%1 %2 %3</translation>
    </message>
    <message>
        <source>change the %1 %2 %3</source>
        <translation>%1 %2 %3 ändern</translation>
    </message>
    <message>
        <source>tempo</source>
        <translation>Tempo</translation>
    </message>
    <message>
        <source>head sound</source>
        <translation>Kopf-Sound</translation>
    </message>
    <message>
        <source>sound of %1</source>
        <translation>Sound von %1</translation>
    </message>
    <message>
        <source>in</source>
        <translation>in</translation>
    </message>
    <message>
        <source>pair code of %1</source>
        <translation>Paarcode von %1</translation>
    </message>
    <message>
        <source>Head Sound</source>
        <translation>Kopf-Sound</translation>
    </message>
    <message>
        <source>Sound of %1</source>
        <translation>Sound von %1</translation>
    </message>
    <message>
        <source>It is no instrument definition file: it holds no NAME section with an entry such as &quot;0, 1 = Grand Piano&quot;.</source>
        <translation>Das ist keine Instrumentdefinitionsdatei: Sie enthält keinen NAME-Abschnitt mit einem Eintrag wie „0, 1 = Grand Piano“.</translation>
    </message>
    <message>
        <source>%1 The built-in sound names are used.</source>
        <translation>%1 Die eingebauten Soundnamen werden verwendet.</translation>
    </message>
    <message>
        <source>Cannot open %1.</source>
        <translation>%1 kann nicht geöffnet werden.</translation>
    </message>
</context>
<context>
    <name>BankHistory</name>
    <message>
        <source>arrangement %1</source>
        <translation>Arrangement %1</translation>
    </message>
    <message>
        <source>redo %1</source>
        <translation>%1 wiederholen</translation>
    </message>
    <message>
        <source>undo %1</source>
        <translation>%1 rückgängig machen</translation>
    </message>
    <message>
        <source>%1 arrangements</source>
        <translation>%1 Arrangements</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>paste %1</source>
        <translation>%1 einfügen</translation>
    </message>
    <message>
        <source>drop %1</source>
        <translation>%1 ablegen</translation>
    </message>
    <message>
        <source>Swap of %1 and %2</source>
        <translation>Tausch von %1 und %2</translation>
    </message>
    <message>
        <source>swap %1 and %2</source>
        <translation>%1 und %2 tauschen</translation>
    </message>
    <message>
        <source>Undo %1</source>
        <translation>Rückgängig: %1</translation>
    </message>
    <message>
        <source>Redo %1</source>
        <translation>Wiederholen: %1</translation>
    </message>
    <message>
        <source>It is removed from the Edit menu.</source>
        <translation>Der Schritt wird aus dem Bearbeiten-Menü entfernt.</translation>
    </message>
    <message>
        <source>Cannot %1: it was made in %2, which is no longer the open bank. It is removed from the Edit menu.</source>
        <translation>%1 nicht möglich: Der Schritt wurde in %2 gemacht, und das ist nicht mehr die geöffnete Bank. Er wird aus dem Bearbeiten-Menü entfernt.</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederherstellen</translation>
    </message>
</context>
<context>
    <name>DialogTemplates</name>
    <message>
        <source>Map 1 (percussion)</source>
        <translation>Map 1 (Percussion)</translation>
    </message>
    <message>
        <source>Map 2 (no snare)</source>
        <translation>Map 2 (ohne Snare)</translation>
    </message>
    <message>
        <source>Map 3 (sidestick and hi-hat)</source>
        <translation>Map 3 (Sidestick und Hi-Hat)</translation>
    </message>
    <message>
        <source>Map 4 (sidestick and ride)</source>
        <translation>Map 4 (Sidestick und Ride)</translation>
    </message>
    <message>
        <source>Map 5 (no changes)</source>
        <translation>Map 5 (unverändert)</translation>
    </message>
    <message>
        <source>Map 6 (snare and ride)</source>
        <translation>Map 6 (Snare und Ride)</translation>
    </message>
    <message>
        <source>Map 7 (open hi-hat)</source>
        <translation>Map 7 (offene Hi-Hat)</translation>
    </message>
    <message>
        <source>Map 8 (crash)</source>
        <translation>Map 8 (Crash)</translation>
    </message>
    <message>
        <source>A (no changes)</source>
        <translation>A (unverändert)</translation>
    </message>
    <message>
        <source>B (1-&gt;2, 2-&gt;3 ,3-&gt;4, 4-&gt;1)</source>
        <translation>B (1-&gt;2, 2-&gt;3 ,3-&gt;4, 4-&gt;1)</translation>
    </message>
    <message>
        <source>C (1-&gt;3, 2-&gt;4, 3-&gt;1, 4-&gt;2)</source>
        <translation>C (1-&gt;3, 2-&gt;4, 3-&gt;1, 4-&gt;2)</translation>
    </message>
    <message>
        <source>D (1-&gt;4, 2-&gt;1, 3-&gt;2, 4-&gt;3)</source>
        <translation>D (1-&gt;4, 2-&gt;1, 3-&gt;2, 4-&gt;3)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>&amp;Drum Parameters</source>
        <translation>&amp;Drum-Parameter</translation>
    </message>
    <message>
        <source>Drumvariation VAR1:</source>
        <translation>Drum-Variation VAR1:</translation>
    </message>
    <message>
        <source>Drumvariation VAR2:</source>
        <translation>Drum-Variation VAR2:</translation>
    </message>
    <message>
        <source>Drumvariation VAR3:</source>
        <translation>Drum-Variation VAR3:</translation>
    </message>
    <message>
        <source>Drumvariation VAR4:</source>
        <translation>Drum-Variation VAR4:</translation>
    </message>
    <message>
        <source>Snare Designation:</source>
        <translation>Snare-Zuordnung:</translation>
    </message>
    <message>
        <source>Kick Designation:</source>
        <translation>Kick-Zuordnung:</translation>
    </message>
    <message>
        <source>Copyright (C) 2026 the Tavrel developers</source>
        <translation>Copyright (C) 2026 die Tavrel-Entwickler</translation>
    </message>
    <message>
        <source>About Tavrel</source>
        <translation>Über Tavrel</translation>
    </message>
    <message>
        <source>Arrangement properties</source>
        <translation>Arrangement-Eigenschaften</translation>
    </message>
    <message>
        <source>Drum settings</source>
        <translation>Drum-Einstellungen</translation>
    </message>
</context>
<context>
    <name>DocumentBase</name>
    <message>
        <source>Cannot open %1.
%2</source>
        <translation>%1 kann nicht geöffnet werden.
%2</translation>
    </message>
</context>
<context>
    <name>FileChecks</name>
    <message>
        <source>It is a folder, not a file.</source>
        <translation>Das ist ein Ordner, keine Datei.</translation>
    </message>
    <message>
        <source>It is a named pipe, not a file.</source>
        <translation>Das ist eine benannte Pipe, keine Datei.</translation>
    </message>
    <message>
        <source>It is a device, not a file.</source>
        <translation>Das ist ein Gerät, keine Datei.</translation>
    </message>
    <message>
        <source>It is a socket, not a file.</source>
        <translation>Das ist ein Socket, keine Datei.</translation>
    </message>
    <message>
        <source>It is not a regular file.</source>
        <translation>Das ist keine reguläre Datei.</translation>
    </message>
</context>
<context>
    <name>GridAccessible</name>
    <message>
        <source>Opens the arrangement&apos;s properties</source>
        <translation>Öffnet die Eigenschaften des Arrangements</translation>
    </message>
</context>
<context>
    <name>GridFind</name>
    <message>
        <source>No arrangement matches</source>
        <translation>Kein Arrangement passt</translation>
    </message>
    <message>
        <source>%1 of %2 %3</source>
        <translation>%1 von %2 %3</translation>
    </message>
    <message>
        <source>matches</source>
        <translation>passt</translation>
    </message>
    <message>
        <source>match</source>
        <translation>passen</translation>
    </message>
    <message>
        <source>Find a name or a sound</source>
        <translation>Einen Namen oder einen Sound suchen</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Enter: the next match. Esc: close.</source>
        <translation>Eingabetaste: der nächste Treffer. Esc: schließen.</translation>
    </message>
</context>
<context>
    <name>GridHints</name>
    <message>
        <source>Records %1-%2 of %3</source>
        <translation>Einträge %1-%2 von %3</translation>
    </message>
</context>
<context>
    <name>GridPrinting</name>
    <message>
        <source>cannot write %1</source>
        <translation>%1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>cannot print on %1</source>
        <translation>auf %1 kann nicht gedruckt werden</translation>
    </message>
</context>
<context>
    <name>ImageChooser</name>
    <message>
        <source>Open a Bank in %1</source>
        <translation>Bank in %1 öffnen</translation>
    </message>
    <message>
        <source>&amp;Banks in %1:</source>
        <translation>&amp;Bänke in %1:</translation>
    </message>
    <message>
        <source>%1   (layout %2, %3 arrangements)</source>
        <translation>%1   (Layout %2, %3 Arrangements)</translation>
    </message>
    <message>
        <source>Banks in %1</source>
        <translation>Bänke in %1</translation>
    </message>
    <message>
        <source>Choose the bank to open, then press Enter.</source>
        <translation>Wählen Sie die zu öffnende Bank und drücken Sie dann die Eingabetaste.</translation>
    </message>
    <message>
        <source>Cannot open %1.
%2</source>
        <translation>%1 kann nicht geöffnet werden.
%2</translation>
    </message>
    <message>
        <source>The disk image %1 holds no arrangement bank.</source>
        <translation>Das Disk-Image %1 enthält keine Arrangement-Bank.</translation>
    </message>
</context>
<context>
    <name>Library</name>
    <message>
        <source>the new name of %1, &quot;%2&quot;, is %3 characters long; the field holds %4</source>
        <translation>der neue Name von %1, „%2“, ist %3 Zeichen lang; das Feld fasst %4</translation>
    </message>
    <message>
        <source>the name of %1 cannot be changed</source>
        <translation>der Name von %1 lässt sich nicht ändern</translation>
    </message>
    <message>
        <source>%1 takes no tempo of %2</source>
        <translation>%1 nimmt kein Tempo %2 an</translation>
    </message>
    <message>
        <source>%1 takes no drum map %2 for variation %3</source>
        <translation>%1 nimmt die Drum-Map %2 für Variation %3 nicht an</translation>
    </message>
    <message>
        <source>%1 takes no such kick or snare designation</source>
        <translation>%1 nimmt diese Kick- oder Snare-Zuordnung nicht an</translation>
    </message>
    <message>
        <source>a record of neither layout</source>
        <translation>ein Datensatz keines der beiden Formate</translation>
    </message>
    <message>
        <source>%1 arrangements</source>
        <translation>%1 Arrangements</translation>
    </message>
    <message>
        <source>Rename of %1</source>
        <translation>Umbenennen von %1</translation>
    </message>
    <message>
        <source>Set of %1</source>
        <translation>Setzen von %1</translation>
    </message>
    <message>
        <source>the bank has no arrangement %1</source>
        <translation>die Bank hat kein Arrangement %1</translation>
    </message>
    <message>
        <source>not written</source>
        <translation>nicht geschrieben</translation>
    </message>
    <message>
        <source>the bank does not open</source>
        <translation>die Bank lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>(keep)</source>
        <translation>(beibehalten)</translation>
    </message>
    <message>
        <source>Rename Arrangements</source>
        <translation>Arrangements umbenennen</translation>
    </message>
    <message>
        <source>&amp;Prefix:</source>
        <translation>&amp;Präfix:</translation>
    </message>
    <message>
        <source>&amp;Suffix:</source>
        <translation>&amp;Suffix:</translation>
    </message>
    <message>
        <source>S&amp;trip prefix:</source>
        <translation>Präfix ent&amp;fernen:</translation>
    </message>
    <message>
        <source>&amp;Cut a name too long for its field</source>
        <translation>Zu langen Namen auf das Feld &amp;kürzen</translation>
    </message>
    <message>
        <source>Prefix</source>
        <translation>Präfix</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>Suffix</translation>
    </message>
    <message>
        <source>Strip prefix</source>
        <translation>Präfix entfernen</translation>
    </message>
    <message>
        <source>Set Values</source>
        <translation>Werte setzen</translation>
    </message>
    <message>
        <source>&amp;Tempo:</source>
        <translation>&amp;Tempo:</translation>
    </message>
    <message>
        <source>Tempo</source>
        <translation>Tempo</translation>
    </message>
    <message>
        <source>Drum map of variation &amp;%1:</source>
        <translation>Drum-Map der Variation &amp;%1:</translation>
    </message>
    <message>
        <source>&amp;Kick:</source>
        <translation>&amp;Kick:</translation>
    </message>
    <message>
        <source>S&amp;nare:</source>
        <translation>S&amp;nare:</translation>
    </message>
    <message>
        <source>Library</source>
        <translation>Bibliothek</translation>
    </message>
    <message>
        <source>Arrangements of the library</source>
        <translation>Arrangements der Bibliothek</translation>
    </message>
    <message>
        <source>Library message</source>
        <translation>Meldung der Bibliothek</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>F&amp;ilter:</source>
        <translation>&amp;Filter:</translation>
    </message>
    <message>
        <source>A11 or a sound&apos;s name</source>
        <translation>A11 oder der Name eines Klangs</translation>
    </message>
    <message>
        <source>So&amp;und:</source>
        <translation>Klan&amp;g:</translation>
    </message>
    <message>
        <source>Hea&amp;d only</source>
        <translation>Nur &amp;Kopf</translation>
    </message>
    <message>
        <source>any</source>
        <translation>beliebig</translation>
    </message>
    <message>
        <source>&amp;Tempo from:</source>
        <translation>&amp;Tempo von:</translation>
    </message>
    <message>
        <source>t&amp;o:</source>
        <translation>b&amp;is:</translation>
    </message>
    <message>
        <source>Both</source>
        <translation>Beide</translation>
    </message>
    <message>
        <source>164 bytes</source>
        <translation>164 Bytes</translation>
    </message>
    <message>
        <source>131 bytes</source>
        <translation>131 Bytes</translation>
    </message>
    <message>
        <source>La&amp;yout:</source>
        <translation>Fo&amp;rmat:</translation>
    </message>
    <message>
        <source>&amp;Add Folder...</source>
        <translation>Ordner hin&amp;zufügen...</translation>
    </message>
    <message>
        <source>&amp;Remove Folder...</source>
        <translation>Ordner &amp;entfernen...</translation>
    </message>
    <message>
        <source>Res&amp;can</source>
        <translation>&amp;Neu einlesen</translation>
    </message>
    <message>
        <source>Scan progress</source>
        <translation>Fortschritt des Einlesens</translation>
    </message>
    <message>
        <source>Copy to &amp;Bank</source>
        <translation>In die Bank k&amp;opieren</translation>
    </message>
    <message>
        <source>O&amp;pen Bank at This Arrangement</source>
        <translation>Bank bei diesem Arrangement &amp;öffnen</translation>
    </message>
    <message>
        <source>Re&amp;name...</source>
        <translation>&amp;Umbenennen...</translation>
    </message>
    <message>
        <source>&amp;Set...</source>
        <translation>&amp;Setzen...</translation>
    </message>
    <message>
        <source>This Tavrel was built without the library.</source>
        <translation>Dieses Tavrel wurde ohne die Bibliothek gebaut.</translation>
    </message>
    <message>
        <source>The library cannot be used: %1</source>
        <translation>Die Bibliothek kann nicht benutzt werden: %1</translation>
    </message>
    <message>
        <source>The library is empty: Add Folder... adds the folders of your banks.</source>
        <translation>Die Bibliothek ist leer: Ordner hinzufügen... nimmt die Ordner Ihrer Banken auf.</translation>
    </message>
    <message>
        <source>The library cannot be read: %1</source>
        <translation>Die Bibliothek kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>%1 of %2 arrangements</source>
        <translation>%1 von %2 Arrangements</translation>
    </message>
    <message>
        <source>No arrangement of the library is selected.</source>
        <translation>Kein Arrangement der Bibliothek ist ausgewählt.</translation>
    </message>
    <message>
        <source>The selection holds arrangements of both layouts (164 and 131 bytes); a bank holds one.</source>
        <translation>Die Auswahl enthält Arrangements beider Formate (164 und 131 Bytes); eine Bank fasst nur eines.</translation>
    </message>
    <message>
        <source>%1 does not open.</source>
        <translation>%1 lässt sich nicht öffnen.</translation>
    </message>
    <message>
        <source>%1 no longer holds arrangement %2 as the library has it; Rescan reads it again.</source>
        <translation>%1 enthält das Arrangement %2 nicht mehr so, wie die Bibliothek es kennt; Neu einlesen liest es wieder.</translation>
    </message>
    <message>
        <source>Arrangement %1 of %2 is now &quot;%3&quot;, not &quot;%4&quot;; Rescan reads it again.</source>
        <translation>Arrangement %1 von %2 heißt jetzt „%3“, nicht „%4“; Neu einlesen liest es wieder.</translation>
    </message>
    <message>
        <source>Arrangements copied: %1.</source>
        <translation>Kopierte Arrangements: %1.</translation>
    </message>
    <message>
        <source>No bank is open to copy into.</source>
        <translation>Keine Bank ist geöffnet, in die kopiert werden könnte.</translation>
    </message>
    <message>
        <source>Choose the arrangement of the open bank to copy over first.</source>
        <translation>Wählen Sie zuerst das Arrangement der geöffneten Bank, das überschrieben werden soll.</translation>
    </message>
    <message>
        <source>%1 no longer holds arrangement %2; Rescan reads it again.</source>
        <translation>%1 enthält das Arrangement %2 nicht mehr; Neu einlesen liest es wieder.</translation>
    </message>
    <message>
        <source>%1 was left as it was: %2.</source>
        <translation>%1 blieb unverändert: %2.</translation>
    </message>
    <message>
        <source>Changed %1 arrangements in %2 banks.</source>
        <translation>%1 Arrangements in %2 Banken geändert.</translation>
    </message>
    <message>
        <source>Names cut to the field: %1.</source>
        <translation>Auf das Feld gekürzte Namen: %1.</translation>
    </message>
    <message>
        <source>Add a Folder of Banks to the Library</source>
        <translation>Einen Ordner mit Banken zur Bibliothek hinzufügen</translation>
    </message>
    <message>
        <source>%1 cannot be added: %2</source>
        <translation>%1 kann nicht hinzugefügt werden: %2</translation>
    </message>
    <message>
        <source>The library has no folders.</source>
        <translation>Die Bibliothek hat keine Ordner.</translation>
    </message>
    <message>
        <source>Remove a Folder from the Library</source>
        <translation>Einen Ordner aus der Bibliothek entfernen</translation>
    </message>
    <message>
        <source>&amp;Folder (its banks stay where they are):</source>
        <translation>&amp;Ordner (seine Banken bleiben, wo sie sind):</translation>
    </message>
    <message>
        <source>%1 cannot be removed: %2</source>
        <translation>%1 kann nicht entfernt werden: %2</translation>
    </message>
    <message>
        <source>%1 was removed from the library.</source>
        <translation>%1 wurde aus der Bibliothek entfernt.</translation>
    </message>
    <message>
        <source>Scanning the library&apos;s folders...</source>
        <translation>Die Ordner der Bibliothek werden eingelesen...</translation>
    </message>
    <message>
        <source>%v of %m banks</source>
        <translation>%v von %m Banken</translation>
    </message>
    <message>
        <source>Scanned %1 banks: %2 read, %3 removed, %4 could not be read.</source>
        <translation>%1 Banken eingelesen: %2 gelesen, %3 entfernt, %4 nicht lesbar.</translation>
    </message>
    <message>
        <source>The scan was stopped; what it read is kept.</source>
        <translation>Das Einlesen wurde abgebrochen; was gelesen war, bleibt erhalten.</translation>
    </message>
    <message>
        <source>The scan failed: %1</source>
        <translation>Das Einlesen ist fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Bank</source>
        <translation>Bank</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>Head Sound</source>
        <translation>Kopfklang</translation>
    </message>
    <message>
        <source>Sounds</source>
        <translation>Klänge</translation>
    </message>
    <message>
        <source>arrangement %1 is now &quot;%2&quot;, not &quot;%3&quot;; Rescan reads it again</source>
        <translation>Arrangement %1 heißt jetzt „%2“, nicht „%3“; Neu einlesen liest es wieder</translation>
    </message>
    <message>
        <source>A folder can be removed once the scan has ended or been cancelled.</source>
        <translation>Ein Ordner kann entfernt werden, sobald das Einlesen beendet oder abgebrochen ist.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Suche läuft...</translation>
    </message>
    <message>
        <source>The library changed meanwhile; choose the arrangements again.</source>
        <translation>Die Bibliothek hat sich inzwischen geändert; wählen Sie die Arrangements erneut.</translation>
    </message>
    <message>
        <source>there is no catalog</source>
        <translation>es gibt keinen Katalog</translation>
    </message>
</context>
<context>
    <name>MainFrame</name>
    <message>
        <source>Toolbar</source>
        <translation>Werkzeugleiste</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Unbenannt</translation>
    </message>
    <message>
        <source>Tavrel&apos;s help is not installed.</source>
        <translation>Die Hilfe von Tavrel ist nicht installiert.</translation>
    </message>
    <message>
        <source>No web browser could show Tavrel&apos;s help, %1.</source>
        <translation>Kein Webbrowser konnte die Hilfe von Tavrel zeigen, %1.</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Changes to %1, newest first, from every program and session. Choose one to undo it and every change after it; the undos are changes too.</source>
        <translation>Änderungen an %1, die neueste zuerst, aus jedem Programm und jeder Sitzung. Wählen Sie eine, um sie und jede spätere zurückzunehmen; auch das Zurücknehmen ist eine Änderung.</translation>
    </message>
    <message>
        <source>   (undone)</source>
        <translation>   (zurückgenommen)</translation>
    </message>
    <message>
        <source>&amp;Undo to Here</source>
        <translation>Bis &amp;hierher zurücknehmen</translation>
    </message>
</context>
<context>
    <name>Menu</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Open...	Ctrl+O</source>
        <translation>Ö&amp;ffnen...	Ctrl+O</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Speichern &amp;unter...</translation>
    </message>
    <message>
        <source>New &amp;Window	Ctrl+Shift+N</source>
        <translation>Neues &amp;Fenster	Ctrl+Shift+N</translation>
    </message>
    <message>
        <source>Recent File</source>
        <translation>Zuletzt geöffnete Datei</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Undo	Ctrl+Z</source>
        <translation>&amp;Rückgängig	Ctrl+Z</translation>
    </message>
    <message>
        <source>&amp;Redo	Ctrl+Y</source>
        <translation>&amp;Wiederholen	Ctrl+Y</translation>
    </message>
    <message>
        <source>&amp;Copy	Ctrl+C</source>
        <translation>&amp;Kopieren	Ctrl+C</translation>
    </message>
    <message>
        <source>&amp;Paste	Ctrl+V</source>
        <translation>E&amp;infügen	Ctrl+V</translation>
    </message>
    <message>
        <source>Select &amp;All	Ctrl+A</source>
        <translation>&amp;Alles auswählen	Ctrl+A</translation>
    </message>
    <message>
        <source>&amp;Find...	Ctrl+F</source>
        <translation>&amp;Suchen...	Ctrl+F</translation>
    </message>
    <message>
        <source>Pr&amp;operties...	Alt+Return</source>
        <translation>E&amp;igenschaften...	Alt+Return</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Toolbar</source>
        <translation>&amp;Werkzeugleiste</translation>
    </message>
    <message>
        <source>&amp;Status Bar</source>
        <translation>&amp;Statusleiste</translation>
    </message>
    <message>
        <source>&amp;Arrangement Panel</source>
        <translation>&amp;Arrangement-Bereich</translation>
    </message>
    <message>
        <source>&amp;Next Page	Ctrl+PgDown</source>
        <translation>&amp;Nächste Seite	Ctrl+PgDown</translation>
    </message>
    <message>
        <source>&amp;Previous Page	Ctrl+PgUp</source>
        <translation>&amp;Vorherige Seite	Ctrl+PgUp</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About Tavrel...</source>
        <translation>Ü&amp;ber Tavrel...</translation>
    </message>
    <message>
        <source>&amp;Index</source>
        <translation>&amp;Inhalt</translation>
    </message>
    <message>
        <source>&amp;Context Help</source>
        <translation>&amp;Kontexthilfe</translation>
    </message>
    <message>
        <source>Re&amp;vert to Opened</source>
        <translation>Zum &amp;geöffneten Stand zurück</translation>
    </message>
    <message>
        <source>&amp;History...	Ctrl+H</source>
        <translation>&amp;Verlauf...	Ctrl+H</translation>
    </message>
    <message>
        <source>New &amp;Bank...</source>
        <translation>Neue &amp;Bank...</translation>
    </message>
    <message>
        <source>&amp;Print...	Ctrl+P</source>
        <translation>&amp;Drucken...	Ctrl+P</translation>
    </message>
    <message>
        <source>Print Se&amp;t List...	Ctrl+Shift+P</source>
        <translation>Se&amp;tliste drucken...	Ctrl+Shift+P</translation>
    </message>
    <message>
        <source>&amp;Insert Copy	Ins</source>
        <translation>Kopie &amp;einfügen	Ins</translation>
    </message>
    <message>
        <source>&amp;Delete	Del</source>
        <translation>&amp;Löschen	Del</translation>
    </message>
    <message>
        <source>Add to Se&amp;t List	Ctrl+Shift+L</source>
        <translation>Zur Se&amp;tliste hinzufügen	Ctrl+Shift+L</translation>
    </message>
    <message>
        <source>Set &amp;List...	Ctrl+L</source>
        <translation>Set&amp;liste...	Ctrl+L</translation>
    </message>
    <message>
        <source>Li&amp;brary	Ctrl+Shift+F</source>
        <translation>&amp;Bibliothek	Ctrl+Shift+F</translation>
    </message>
</context>
<context>
    <name>SetList</name>
    <message>
        <source>no arrangement is selected</source>
        <translation>es ist kein Arrangement ausgewählt</translation>
    </message>
    <message>
        <source>they come from a layout %1 bank, and the set list holds arrangements of layout %2; a bank holds arrangements of one layout</source>
        <translation>sie stammen aus einer Bank des Layouts %1, und die Setliste enthält Arrangements des Layouts %2; eine Bank enthält Arrangements eines einzigen Layouts</translation>
    </message>
    <message>
        <source>they are no arrangements of a bank</source>
        <translation>es sind keine Arrangements einer Bank</translation>
    </message>
    <message>
        <source>the set list is empty</source>
        <translation>die Setliste ist leer</translation>
    </message>
    <message>
        <source>open a bank of layout %1 first: the new bank takes its header and its empty arrangements from it</source>
        <translation>öffnen Sie zuerst eine Bank des Layouts %1: Die neue Bank übernimmt von ihr den Kopf und die leeren Arrangements</translation>
    </message>
    <message>
        <source>the open bank holds no arrangement to fill the new bank with</source>
        <translation>die geöffnete Bank enthält kein Arrangement, mit dem die neue Bank aufgefüllt werden kann</translation>
    </message>
    <message>
        <source>the set list holds arrangements of layout %1, and the open bank, whose header the new bank takes, is of layout %2; a bank holds arrangements of one layout</source>
        <translation>die Setliste enthält Arrangements des Layouts %1, und die geöffnete Bank, deren Kopf die neue Bank übernimmt, hat das Layout %2; eine Bank enthält Arrangements eines einzigen Layouts</translation>
    </message>
    <message>
        <source>a layout %1 bank holds at most %2 arrangements, and this one would hold %3</source>
        <translation>eine Bank des Layouts %1 enthält höchstens %2 Arrangements, und diese enthielte %3</translation>
    </message>
    <message>
        <source>Build bank from set list</source>
        <translation>Bank aus der Setliste bauen</translation>
    </message>
    <message>
        <source>Cannot add to the set list: %1.</source>
        <translation>Hinzufügen zur Setliste nicht möglich: %1.</translation>
    </message>
    <message>
        <source>Cannot build the bank %1: %2.</source>
        <translation>Die Bank %1 kann nicht gebaut werden: %2.</translation>
    </message>
</context>
<context>
    <name>SetListWindow</name>
    <message>
        <source>Move &amp;Up</source>
        <translation>Nach &amp;oben</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben verschieben</translation>
    </message>
    <message>
        <source>Move &amp;Down</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten verschieben</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>Remove from the set list</source>
        <translation>Aus der Setliste entfernen</translation>
    </message>
    <message>
        <source>&amp;Build Bank...</source>
        <translation>Bank &amp;bauen...</translation>
    </message>
    <message>
        <source>Build a new bank from the set list</source>
        <translation>Eine neue Bank aus der Setliste bauen</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Close the set list</source>
        <translation>Die Setliste schließen</translation>
    </message>
    <message>
        <source>Set List</source>
        <translation>Setliste</translation>
    </message>
    <message>
        <source>&amp;Arrangements of the new bank, in order:</source>
        <translation>&amp;Arrangements der neuen Bank, in ihrer Reihenfolge:</translation>
    </message>
    <message>
        <source>Set list</source>
        <translation>Setliste</translation>
    </message>
    <message>
        <source>The arrangements the new bank is built from, in order. Drop arrangements here from a bank&apos;s grid; drag a row to move it.</source>
        <translation>Die Arrangements, aus denen die neue Bank gebaut wird, in ihrer Reihenfolge. Ziehen Sie Arrangements aus dem Raster einer Bank hierher; ziehen Sie eine Zeile, um sie zu verschieben.</translation>
    </message>
    <message>
        <source>Build Bank</source>
        <translation>Bank bauen</translation>
    </message>
    <message>
        <source>Number of arrangements (those after the set list&apos;s are copies of the open bank&apos;s first with the name cleared):</source>
        <translation>Anzahl der Arrangements (die nach denen der Setliste sind Kopien des ersten der geöffneten Bank mit leerem Namen):</translation>
    </message>
    <message>
        <source>%1  %2  (%3, No. %4)</source>
        <translation>%1  %2  (%3, Nr. %4)</translation>
    </message>
</context>
<context>
    <name>ShellDialogs</name>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>%1 (*%2);;All Files (*)</source>
        <translation>%1 (*%2);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>%1 and disk images (*%2 *.img *.ima);;%1 (*%2);;Disk images (*.img *.ima);;All Files (*)</source>
        <translation>%1 und Disk-Images (*%2 *.img *.ima);;%1 (*%2);;Disk-Images (*.img *.ima);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>SoundList</name>
    <message>
        <source>Type a reference or a name: A28, sax</source>
        <translation>Eine Referenz oder einen Namen eingeben: A28, Sax</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Sounds</source>
        <translation>Sounds</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>Tavrel

Tavrel
Korg Arrangements
.arr
Tavrel.Document
KORG i-Arrangement</source>
        <translation>Tavrel

Tavrel
Korg-Arrangements
.arr
Tavrel.Document
KORG-i-Arrangement</translation>
    </message>
    <message>
        <source>Show or hide the arrangement panel
Toggle Arrangement Panel</source>
        <translation>Den Arrangement-Bereich ein- oder ausblenden
Arrangement-Bereich ein/aus</translation>
    </message>
    <message>
        <source>Open the properties of the current arrangement
Properties</source>
        <translation>Die Eigenschaften des aktuellen Arrangements öffnen
Eigenschaften</translation>
    </message>
    <message>
        <source>Show the next page of arrangements
Next Page</source>
        <translation>Die nächste Seite der Arrangements zeigen
Nächste Seite</translation>
    </message>
    <message>
        <source>Show the previous page of arrangements
Previous Page</source>
        <translation>Die vorherige Seite der Arrangements zeigen
Vorherige Seite</translation>
    </message>
    <message>
        <source>Tavrel</source>
        <translation>Tavrel</translation>
    </message>
    <message>
        <source>Press F1 for Help</source>
        <translation>F1 drücken für Hilfe</translation>
    </message>
    <message>
        <source>Create a new document
New</source>
        <translation>Ein neues Dokument anlegen
Neu</translation>
    </message>
    <message>
        <source>Open an existing document
Open</source>
        <translation>Ein vorhandenes Dokument öffnen
Öffnen</translation>
    </message>
    <message>
        <source>Close the active document
Close</source>
        <translation>Das aktive Dokument schließen
Schließen</translation>
    </message>
    <message>
        <source>Save the active document
Save</source>
        <translation>Das aktive Dokument speichern
Speichern</translation>
    </message>
    <message>
        <source>Save the active document with a new name
Save As</source>
        <translation>Das aktive Dokument unter einem neuen Namen speichern
Speichern unter</translation>
    </message>
    <message>
        <source>Change the printing options
Page Setup</source>
        <translation>Die Druckoptionen ändern
Seite einrichten</translation>
    </message>
    <message>
        <source>Change the printer and printing options
Print Setup</source>
        <translation>Den Drucker und die Druckoptionen ändern
Drucker einrichten</translation>
    </message>
    <message>
        <source>Print the active document
Print</source>
        <translation>Das aktive Dokument drucken
Drucken</translation>
    </message>
    <message>
        <source>Display full pages
Print Preview</source>
        <translation>Ganze Seiten anzeigen
Druckvorschau</translation>
    </message>
    <message>
        <source>Open this document</source>
        <translation>Dieses Dokument öffnen</translation>
    </message>
    <message>
        <source>Erase the selection
Erase</source>
        <translation>Die Auswahl löschen
Löschen</translation>
    </message>
    <message>
        <source>Erase everything
Erase All</source>
        <translation>Alles löschen
Alles löschen</translation>
    </message>
    <message>
        <source>Copy the selection and put it on the Clipboard
Copy</source>
        <translation>Die Auswahl kopieren und in die Zwischenablage legen
Kopieren</translation>
    </message>
    <message>
        <source>Cut the selection and put it on the Clipboard
Cut</source>
        <translation>Die Auswahl ausschneiden und in die Zwischenablage legen
Ausschneiden</translation>
    </message>
    <message>
        <source>Find the specified text
Find</source>
        <translation>Den angegebenen Text suchen
Suchen</translation>
    </message>
    <message>
        <source>Insert Clipboard contents
Paste</source>
        <translation>Den Inhalt der Zwischenablage einfügen
Einfügen</translation>
    </message>
    <message>
        <source>Repeat the last action
Repeat</source>
        <translation>Die letzte Aktion wiederholen
Wiederholen</translation>
    </message>
    <message>
        <source>Replace specific text with different text
Replace</source>
        <translation>Einen bestimmten Text durch einen anderen ersetzen
Ersetzen</translation>
    </message>
    <message>
        <source>Select the entire document
Select All</source>
        <translation>Das ganze Dokument auswählen
Alles auswählen</translation>
    </message>
    <message>
        <source>Undo the last action
Undo</source>
        <translation>Die letzte Aktion rückgängig machen
Rückgängig</translation>
    </message>
    <message>
        <source>Redo the previously undone action
Redo</source>
        <translation>Die zuletzt rückgängig gemachte Aktion wiederholen
Wiederholen</translation>
    </message>
    <message>
        <source>Start another Tavrel in a window of its own
New Window</source>
        <translation>Ein weiteres Tavrel in einem eigenen Fenster starten
Neues Fenster</translation>
    </message>
    <message>
        <source>Split the active window into panes
Split</source>
        <translation>Das aktive Fenster in Bereiche teilen
Teilen</translation>
    </message>
    <message>
        <source>Display program information, version number and copyright
About</source>
        <translation>Programminformationen, Versionsnummer und Copyright anzeigen
Über</translation>
    </message>
    <message>
        <source>Quit the application; prompts to save documents
Exit</source>
        <translation>Das Programm beenden; fragt, ob Dokumente gespeichert werden sollen
Beenden</translation>
    </message>
    <message>
        <source>Help index</source>
        <translation>Hilfe-Inhalt</translation>
    </message>
    <message>
        <source>click somewhere in program to get help about it</source>
        <translation>Klicken Sie auf einen Teil des Programms, um Hilfe dazu zu erhalten</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Switch to the next window pane
Next Pane</source>
        <translation>Zum nächsten Fensterbereich wechseln
Nächster Bereich</translation>
    </message>
    <message>
        <source>Switch back to the previous window pane
Previous Pane</source>
        <translation>Zum vorherigen Fensterbereich zurückwechseln
Vorheriger Bereich</translation>
    </message>
    <message>
        <source>EXT</source>
        <translation>ERW</translation>
    </message>
    <message>
        <source>CAP</source>
        <translation>GROSS</translation>
    </message>
    <message>
        <source>NUM</source>
        <translation>NUM</translation>
    </message>
    <message>
        <source>SCRL</source>
        <translation>ROLLEN</translation>
    </message>
    <message>
        <source>OVR</source>
        <translation>ÜB</translation>
    </message>
    <message>
        <source>REC</source>
        <translation>MAK</translation>
    </message>
    <message>
        <source>Show or hide the toolbar
Toggle ToolBar</source>
        <translation>Die Werkzeugleiste ein- oder ausblenden
Werkzeugleiste ein/aus</translation>
    </message>
    <message>
        <source>Show or hide the status bar
Toggle StatusBar</source>
        <translation>Die Statusleiste ein- oder ausblenden
Statusleiste ein/aus</translation>
    </message>
    <message>
        <source>Change the window size</source>
        <translation>Die Fenstergröße ändern</translation>
    </message>
    <message>
        <source>Change the window position</source>
        <translation>Die Fensterposition ändern</translation>
    </message>
    <message>
        <source>Reduce the window to an icon</source>
        <translation>Das Fenster zum Symbol verkleinern</translation>
    </message>
    <message>
        <source>Enlarge the window to full size</source>
        <translation>Das Fenster auf volle Größe vergrößern</translation>
    </message>
    <message>
        <source>Switch to the next document window</source>
        <translation>Zum nächsten Dokumentfenster wechseln</translation>
    </message>
    <message>
        <source>Switch to the previous document window</source>
        <translation>Zum vorherigen Dokumentfenster wechseln</translation>
    </message>
    <message>
        <source>Close the active window and prompts to save the documents</source>
        <translation>Das aktive Fenster schließen; fragt, ob die Dokumente gespeichert werden sollen</translation>
    </message>
    <message>
        <source>Restore the window to normal size</source>
        <translation>Das Fenster auf normale Größe zurücksetzen</translation>
    </message>
    <message>
        <source>Activate Task List</source>
        <translation>Taskliste aktivieren</translation>
    </message>
    <message>
        <source>Close print preview mode
Cancel Preview</source>
        <translation>Die Druckvorschau schließen
Vorschau abbrechen</translation>
    </message>
    <message>
        <source>Make a new bank from the open one as its template
New Bank</source>
        <translation>Eine neue Bank mit der geöffneten als Vorlage anlegen
Neue Bank</translation>
    </message>
    <message>
        <source>Print the set list: number, name, tempo and head sound of each arrangement
Print Set List</source>
        <translation>Die Setliste drucken: Nummer, Name, Tempo und Hauptklang jedes Arrangements
Setliste drucken</translation>
    </message>
    <message>
        <source>Insert a copy of the selected arrangements after them
Insert Copy</source>
        <translation>Eine Kopie der gewählten Arrangements dahinter einfügen
Kopie einfügen</translation>
    </message>
    <message>
        <source>Delete the selected arrangements; those after them move up
Delete</source>
        <translation>Die gewählten Arrangements löschen; die folgenden rücken auf
Löschen</translation>
    </message>
</context>
<context>
    <name>TavrelApp</name>
    <message>
        <source>It is a KORG file, not a PDF; it is left as it is.</source>
        <translation>Das ist eine KORG-Datei, kein PDF; sie bleibt, wie sie ist.</translation>
    </message>
    <message>
        <source>The page could not be made.</source>
        <translation>Die Seite konnte nicht erstellt werden.</translation>
    </message>
    <message>
        <source>Unable to print: no printer is set up</source>
        <translation>Drucken nicht möglich: Es ist kein Drucker eingerichtet</translation>
    </message>
    <message>
        <source>It cannot be read (%1); it is left as it is.</source>
        <translation>Sie kann nicht gelesen werden (%1); sie bleibt, wie sie ist.</translation>
    </message>
    <message>
        <source>Unable to start another Tavrel: %1 did not start.</source>
        <translation>Ein weiteres Tavrel kann nicht gestartet werden: %1 ist nicht gestartet.</translation>
    </message>
    <message>
        <source>Unable to print: %1</source>
        <translation>Drucken nicht möglich: %1</translation>
    </message>
    <message>
        <source>Unable to print: cannot write %1.
%2</source>
        <translation>Drucken nicht möglich: %1 kann nicht geschrieben werden.
%2</translation>
    </message>
    <message>
        <source>Unable to print: there is no printer named %1</source>
        <translation>Drucken nicht möglich: Es gibt keinen Drucker namens %1</translation>
    </message>
    <message>
        <source>Print Set List</source>
        <translation>Setliste drucken</translation>
    </message>
    <message>
        <source>Cannot make a new bank: open a bank first; the new bank takes its header and its first arrangement as the template.</source>
        <translation>Es kann keine neue Bank angelegt werden: Öffnen Sie zuerst eine Bank; die neue Bank übernimmt ihren Kopf und ihr erstes Arrangement als Vorlage.</translation>
    </message>
    <message>
        <source>New Bank</source>
        <translation>Neue Bank</translation>
    </message>
    <message>
        <source>Number of arrangements (each a copy of %1 with the name cleared):</source>
        <translation>Anzahl der Arrangements (jedes eine Kopie von %1 mit leerem Namen):</translation>
    </message>
    <message>
        <source>Cannot add to the set list: open a bank and select the arrangements to add first.</source>
        <translation>Hinzufügen zur Setliste nicht möglich: Öffnen Sie zuerst eine Bank und wählen Sie die Arrangements aus.</translation>
    </message>
</context>
<context>
    <name>TavrelDoc</name>
    <message>
        <source>No arrangement bank is open.</source>
        <translation>Es ist keine Arrangement-Bank geöffnet.</translation>
    </message>
    <message>
        <source>Keep my edit</source>
        <translation>Meine Änderung behalten</translation>
    </message>
    <message>
        <source>Keep the file&apos;s version</source>
        <translation>Die Fassung der Datei behalten</translation>
    </message>
    <message>
        <source>the bank was written, but it could not be opened again</source>
        <translation>die Bank wurde geschrieben, konnte aber nicht wieder geöffnet werden</translation>
    </message>
    <message>
        <source>no arrangement bank is open</source>
        <translation>es ist keine Arrangement-Bank geöffnet</translation>
    </message>
    <message>
        <source>Unable to open Arrangment file %1</source>
        <translation>Die Arrangement-Datei %1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Cannot open %1.
%2</source>
        <translation>%1 kann nicht geöffnet werden.
%2</translation>
    </message>
    <message>
        <source>Warning: %1: %2.</source>
        <translation>Warnung: %1: %2.</translation>
    </message>
    <message>
        <source>Unable to save the arrangement bank as %1.
%2</source>
        <translation>Die Arrangement-Bank kann nicht als %1 gespeichert werden.
%2</translation>
    </message>
    <message>
        <source>The arrangement bank was copied to %1, but the copy does not open as a bank; the editor stays on %2.</source>
        <translation>Die Arrangement-Bank wurde nach %1 kopiert, aber die Kopie lässt sich nicht als Bank öffnen; der Editor bleibt bei %2.</translation>
    </message>
    <message>
        <source>The arrangement bank was copied to %1, but another file took the copy&apos;s place before the editor opened it; the editor stays on %2.</source>
        <translation>Die Arrangement-Bank wurde nach %1 kopiert, aber eine andere Datei hat den Platz der Kopie eingenommen, bevor der Editor sie öffnete; der Editor bleibt bei %2.</translation>
    </message>
    <message>
        <source>The arrangement bank %1 was changed by another program and no longer opens as a bank. Nothing more is written to it; it is opened again when it is back.</source>
        <translation>Die Arrangement-Bank %1 wurde von einem anderen Programm geändert und lässt sich nicht mehr als Bank öffnen. Es wird nichts mehr hineingeschrieben; sie wird wieder geöffnet, sobald sie zurück ist.</translation>
    </message>
    <message>
        <source>The arrangement bank %1 was removed or renamed by another program. Nothing more is written to it; it is opened again when it is back.</source>
        <translation>Die Arrangement-Bank %1 wurde von einem anderen Programm entfernt oder umbenannt. Es wird nichts mehr hineingeschrieben; sie wird wieder geöffnet, sobald sie zurück ist.</translation>
    </message>
    <message>
        <source>Cannot %1.</source>
        <translation>%1 nicht möglich.</translation>
    </message>
    <message>
        <source>Cannot %1: %2</source>
        <translation>%1 nicht möglich: %2</translation>
    </message>
    <message>
        <source>arrangement %1</source>
        <translation>Arrangement %1</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 und %2</translation>
    </message>
    <message>
        <source>%1 arrangements</source>
        <translation>%1 Arrangements</translation>
    </message>
    <message>
        <source>another program changed %1 in %2 since this window read it</source>
        <translation>ein anderes Programm hat %1 in %2 geändert, seit dieses Fenster es gelesen hat</translation>
    </message>
    <message>
        <source>the arrangement bank %1 was replaced or removed by another program, and it no longer opens as a bank; nothing was written</source>
        <translation>die Arrangement-Bank %1 wurde von einem anderen Programm ersetzt oder entfernt und lässt sich nicht mehr als Bank öffnen; es wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>the arrangement bank %1 was replaced by another program and opened again, but %2</source>
        <translation>die Arrangement-Bank %1 wurde von einem anderen Programm ersetzt und wieder geöffnet, aber %2</translation>
    </message>
    <message>
        <source>another program replaced %1, and %2 is different in the new file</source>
        <translation>ein anderes Programm hat %1 ersetzt, und %2 ist in der neuen Datei anders</translation>
    </message>
    <message>
        <source>The arrangement bank %1 was replaced by another program while you were editing. It was opened again, and your edit is stored in the new file.</source>
        <translation>Die Arrangement-Bank %1 wurde während Ihrer Bearbeitung von einem anderen Programm ersetzt. Sie wurde wieder geöffnet, und Ihre Änderung ist in der neuen Datei gespeichert.</translation>
    </message>
    <message>
        <source>%1; nothing was written</source>
        <translation>%1; es wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>You asked to %1, but %2.
Keep your edit (the other change is lost), or keep the file&apos;s version (your edit is lost)?</source>
        <translation>Sie wollten %1, aber %2.
Ihre Änderung behalten (die andere Änderung geht verloren) oder die Fassung der Datei behalten (Ihre Änderung geht verloren)?</translation>
    </message>
    <message>
        <source>another program changed %1 since this window read it; nothing was written</source>
        <translation>ein anderes Programm hat %1 geändert, seit dieses Fenster es gelesen hat; es wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>make the new bank %1</source>
        <translation>die neue Bank %1 anlegen</translation>
    </message>
    <message>
        <source>the open bank holds no arrangement to take its header and empty slots from</source>
        <translation>die geöffnete Bank enthält kein Arrangement, von dem Kopf und leere Plätze übernommen werden können</translation>
    </message>
    <message>
        <source>a layout %1 bank holds 1 to %2 arrangements</source>
        <translation>eine Bank des Layouts %1 enthält 1 bis %2 Arrangements</translation>
    </message>
    <message>
        <source>cannot be opened for writing: %1</source>
        <translation>kann nicht zum Schreiben geöffnet werden: %1</translation>
    </message>
    <message>
        <source>it no longer opens as an arrangement bank</source>
        <translation>sie lässt sich nicht mehr als Arrangement-Bank öffnen</translation>
    </message>
    <message>
        <source>%1: %2; it was passed over.</source>
        <translation>%1: %2; sie wurde ausgelassen.</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>%1: %2; nothing was written there.</source>
        <translation>%1: %2; dort wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>%1: %2; the other records there were.</source>
        <translation>%1: %2; die anderen Einträge dort wurden geschrieben.</translation>
    </message>
    <message>
        <source>Cannot %1 in every bank it changed:</source>
        <translation>%1 ist nicht in jeder Bank möglich, die der Schritt geändert hat:</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%1 in %2</translation>
    </message>
    <message>
        <source>%1 is not an arrangement bank.</source>
        <translation>%1 ist keine Arrangement-Bank.</translation>
    </message>
    <message>
        <source>another program changed the image %1 since this window read it; nothing was written</source>
        <translation>ein anderes Programm hat das Image %1 geändert, seit dieses Fenster es gelesen hat; es wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>the image %1 could not take the change (%2); nothing was written</source>
        <translation>das Image %1 konnte die Änderung nicht aufnehmen (%2); es wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>the image could not take the change (%1); nothing was written there</source>
        <translation>das Image konnte die Änderung nicht aufnehmen (%1); dort wurde nichts geschrieben</translation>
    </message>
    <message>
        <source>The bank could not be read again.</source>
        <translation>Die Bank konnte nicht erneut gelesen werden.</translation>
    </message>
    <message>
        <source>The bank was put into %1, but it does not open there: %2</source>
        <translation>Die Bank wurde in %1 abgelegt, lässt sich dort aber nicht öffnen: %2</translation>
    </message>
</context>
<context>
    <name>TavrelView</name>
    <message>
        <source>Cannot copy. %1</source>
        <translation>Kopieren nicht möglich. %1</translation>
    </message>
    <message>
        <source>Cannot %1. %2</source>
        <translation>%1 nicht möglich. %2</translation>
    </message>
    <message>
        <source>Cannot swap. %1</source>
        <translation>Tauschen nicht möglich. %1</translation>
    </message>
    <message>
        <source>Moved %1 from %2 to %3; %4-%5 moved up by one.</source>
        <translation>%1 von %2 nach %3 verschoben; %4-%5 rücken um eins auf.</translation>
    </message>
    <message>
        <source>Moved %1 from %2 to %3; %4-%5 moved down by one.</source>
        <translation>%1 von %2 nach %3 verschoben; %4-%5 rücken um eins nach hinten.</translation>
    </message>
    <message>
        <source>Move of %1</source>
        <translation>Verschieben von %1</translation>
    </message>
    <message>
        <source>Cannot insert a copy: a layout %1 bank holds at most %2 arrangements.</source>
        <translation>Es kann keine Kopie eingefügt werden: Eine Bank im Format %1 fasst höchstens %2 Arrangements.</translation>
    </message>
    <message>
        <source>Cannot insert a copy. %1</source>
        <translation>Es kann keine Kopie eingefügt werden. %1</translation>
    </message>
    <message>
        <source>%1 arrangements</source>
        <translation>%1 Arrangements</translation>
    </message>
    <message>
        <source>Inserted a copy of %1 at %2</source>
        <translation>Kopie von %1 bei %2 eingefügt</translation>
    </message>
    <message>
        <source>; %1-%2 moved down to %3-%4</source>
        <translation>; %1-%2 rücken nach hinten auf %3-%4</translation>
    </message>
    <message>
        <source>Insert Copy of %1</source>
        <translation>Kopie von %1 einfügen</translation>
    </message>
    <message>
        <source>Deleted %1</source>
        <translation>%1 gelöscht</translation>
    </message>
    <message>
        <source>; the arrangements after %1 moved up</source>
        <translation>; die Arrangements nach %1 rücken auf</translation>
    </message>
    <message>
        <source>; %1 arrangements now.</source>
        <translation>; jetzt %1 Arrangements.</translation>
    </message>
    <message>
        <source>Delete of %1</source>
        <translation>Löschen von %1</translation>
    </message>
</context>
<context>
    <name>WhatsThis</name>
    <message>
        <source>&lt;b&gt;New&lt;/b&gt; (Ctrl+N)&lt;br&gt;Starts an empty, untitled document.</source>
        <translation>&lt;b&gt;Neu&lt;/b&gt; (Strg+N)&lt;br&gt;Beginnt ein leeres, unbenanntes Dokument.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Open&lt;/b&gt; (Ctrl+O)&lt;br&gt;Opens an arrangement bank (.arr file) and shows the names of its arrangements.</source>
        <translation>&lt;b&gt;Öffnen&lt;/b&gt; (Strg+O)&lt;br&gt;Öffnet eine Arrangement-Bank (.arr-Datei) und zeigt die Namen ihrer Arrangements.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Save&lt;/b&gt; (Ctrl+S)&lt;br&gt;Copies the open bank to the document&apos;s file name.</source>
        <translation>&lt;b&gt;Speichern&lt;/b&gt; (Strg+S)&lt;br&gt;Kopiert die geöffnete Bank unter den Dateinamen des Dokuments.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Save As&lt;/b&gt;&lt;br&gt;Copies the open bank, byte for byte, to a new file. Later edits still go into the bank that was opened.</source>
        <translation>&lt;b&gt;Speichern unter&lt;/b&gt;&lt;br&gt;Kopiert die geöffnete Bank Byte für Byte in eine neue Datei. Spätere Änderungen gehen weiter in die Bank, die geöffnet wurde.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Print&lt;/b&gt; (Ctrl+P)&lt;br&gt;Prints the grid of names, a sheet for each page of 64.</source>
        <translation>&lt;b&gt;Drucken&lt;/b&gt; (Strg+P)&lt;br&gt;Druckt das Raster der Namen, ein Blatt für jede Seite mit 64.</translation>
    </message>
    <message>
        <source>&lt;b&gt;New Window&lt;/b&gt; (Ctrl+Shift+N)&lt;br&gt;Starts another Tavrel, so that two banks can be side by side. Copy in one window and paste in the other, or drag arrangements from one to the other.</source>
        <translation>&lt;b&gt;Neues Fenster&lt;/b&gt; (Strg+Umschalt+N)&lt;br&gt;Startet ein weiteres Tavrel, damit zwei Banks nebeneinander liegen können. Kopieren Sie in einem Fenster und fügen Sie im anderen ein, oder ziehen Sie Arrangements von einem ins andere.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Undo&lt;/b&gt; (Ctrl+Z)&lt;br&gt;Takes back the last change this window wrote into the bank. Refused, writing nothing, when another program has changed those arrangements since.</source>
        <translation>&lt;b&gt;Rückgängig&lt;/b&gt; (Strg+Z)&lt;br&gt;Nimmt die letzte Änderung zurück, die dieses Fenster in die Bank geschrieben hat. Wird abgelehnt, ohne etwas zu schreiben, wenn ein anderes Programm diese Arrangements inzwischen geändert hat.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Redo&lt;/b&gt; (Ctrl+Y or Ctrl+Shift+Z)&lt;br&gt;Writes the change taken back last again.</source>
        <translation>&lt;b&gt;Wiederholen&lt;/b&gt; (Strg+Y oder Strg+Umschalt+Z)&lt;br&gt;Schreibt die zuletzt zurückgenommene Änderung erneut.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Copy&lt;/b&gt; (Ctrl+C)&lt;br&gt;Puts the selected arrangements, or the red one, on the clipboard: for Tavrel, and as their names and as JSON for other programs.</source>
        <translation>&lt;b&gt;Kopieren&lt;/b&gt; (Strg+C)&lt;br&gt;Legt die ausgewählten Arrangements, oder das rote, in die Zwischenablage: für Tavrel, und als ihre Namen und als JSON für andere Programme.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Paste&lt;/b&gt; (Ctrl+V)&lt;br&gt;Writes the arrangements on the clipboard over the red one and those after it, all or nothing.</source>
        <translation>&lt;b&gt;Einfügen&lt;/b&gt; (Strg+V)&lt;br&gt;Schreibt die Arrangements aus der Zwischenablage über das rote und die folgenden, alle oder keines.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Select All&lt;/b&gt; (Ctrl+A)&lt;br&gt;Selects every arrangement of the bank.</source>
        <translation>&lt;b&gt;Alles auswählen&lt;/b&gt; (Strg+A)&lt;br&gt;Wählt jedes Arrangement der Bank aus.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Recent files&lt;/b&gt;&lt;br&gt;Opens one of the banks opened last.</source>
        <translation>&lt;b&gt;Zuletzt geöffnete Dateien&lt;/b&gt;&lt;br&gt;Öffnet eine der zuletzt geöffneten Banks.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Exit&lt;/b&gt;&lt;br&gt;Closes Tavrel. Every confirmed edit is already in its file.</source>
        <translation>&lt;b&gt;Beenden&lt;/b&gt;&lt;br&gt;Schließt Tavrel. Jede bestätigte Änderung ist bereits in ihrer Datei.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Toolbar&lt;/b&gt;&lt;br&gt;Shows or hides the toolbar.</source>
        <translation>&lt;b&gt;Werkzeugleiste&lt;/b&gt;&lt;br&gt;Blendet die Werkzeugleiste ein oder aus.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Status Bar&lt;/b&gt;&lt;br&gt;Shows or hides the status bar.</source>
        <translation>&lt;b&gt;Statusleiste&lt;/b&gt;&lt;br&gt;Blendet die Statusleiste ein oder aus.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Arrangement Panel&lt;/b&gt;&lt;br&gt;Shows or hides the panel with the current arrangement&apos;s sounds, tempo, drum settings and tracks. When the window is too narrow for the grid and the panel side by side, the panel moves below the grid.</source>
        <translation>&lt;b&gt;Arrangement-Bereich&lt;/b&gt;&lt;br&gt;Blendet den Bereich mit den Sounds, dem Tempo, den Drum-Einstellungen und den Spuren des aktuellen Arrangements ein oder aus. Ist das Fenster zu schmal für Raster und Bereich nebeneinander, rückt der Bereich unter das Raster.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Next Page&lt;/b&gt; (Ctrl+Page Down)&lt;br&gt;Shows the next 64 arrangements of the bank. Page Down on the last row and the arrow keys turn the page too.</source>
        <translation>&lt;b&gt;Nächste Seite&lt;/b&gt; (Strg+Bild ab)&lt;br&gt;Zeigt die nächsten 64 Arrangements der Bank. Bild ab in der letzten Zeile und die Pfeiltasten blättern ebenfalls um.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Previous Page&lt;/b&gt; (Ctrl+Page Up)&lt;br&gt;Shows the 64 arrangements before the page shown.</source>
        <translation>&lt;b&gt;Vorherige Seite&lt;/b&gt; (Strg+Bild auf)&lt;br&gt;Zeigt die 64 Arrangements vor der angezeigten Seite.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Properties&lt;/b&gt; (Alt+Enter)&lt;br&gt;Opens the red arrangement&apos;s name and drum settings, as a click on it does.</source>
        <translation>&lt;b&gt;Eigenschaften&lt;/b&gt; (Alt+Eingabe)&lt;br&gt;Öffnet den Namen und die Drum-Einstellungen des roten Arrangements, wie ein Klick darauf.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Find&lt;/b&gt; (Ctrl+F)&lt;br&gt;Fades every arrangement whose name, head sound and track sounds do not contain the text typed. Enter moves to the next match, Esc ends the search.</source>
        <translation>&lt;b&gt;Suchen&lt;/b&gt; (Strg+F)&lt;br&gt;Blendet jedes Arrangement ab, dessen Name, Kopf-Sound und Spur-Sounds den eingegebenen Text nicht enthalten. Die Eingabetaste geht zum nächsten Treffer, Esc beendet die Suche.</translation>
    </message>
    <message>
        <source>&lt;b&gt;About Tavrel&lt;/b&gt;&lt;br&gt;Shows the program&apos;s version and copyright.</source>
        <translation>&lt;b&gt;Über Tavrel&lt;/b&gt;&lt;br&gt;Zeigt die Version und das Copyright des Programms.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Index&lt;/b&gt;&lt;br&gt;Opens the help in your web browser.</source>
        <translation>&lt;b&gt;Inhalt&lt;/b&gt;&lt;br&gt;Öffnet die Hilfe in Ihrem Webbrowser.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Context Help&lt;/b&gt;&lt;br&gt;Click a part of the window or a menu item to learn what it does.</source>
        <translation>&lt;b&gt;Kontexthilfe&lt;/b&gt;&lt;br&gt;Klicken Sie auf einen Teil des Fensters oder einen Menüpunkt, um zu erfahren, was er tut.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Arrangements&lt;/b&gt;&lt;br&gt;The names of the arrangements in the bank, eight to a row. The one under the pointer is shown in red; click it, or press Enter, to rename it or to change its drum settings. The arrow keys move the red cell; Shift and Ctrl select several, shown in blue. Drag a cell onto another to swap them, with Ctrl to copy it there, or move the red one with Ctrl+Shift and an arrow key; right-click one, or press the Menu key, for the Edit commands. A bank of more than 64 arrangements is shown a page at a time: Page Down on the last row, Ctrl+Page Down, or a drag onto the bottom edge turns the page. Confirmed changes are written into the file at once.</source>
        <translation>&lt;b&gt;Arrangements&lt;/b&gt;&lt;br&gt;Die Namen der Arrangements der Bank, acht pro Zeile. Das unter dem Mauszeiger ist rot; klicken Sie darauf oder drücken Sie die Eingabetaste, um es umzubenennen oder seine Drum-Einstellungen zu ändern. Die Pfeiltasten bewegen die rote Zelle; Umschalt und Strg wählen mehrere aus, blau dargestellt. Ziehen Sie eine Zelle auf eine andere, um beide zu tauschen, mit Strg, um sie dorthin zu kopieren, oder verschieben Sie die rote mit Strg+Umschalt und einer Pfeiltaste; ein Rechtsklick oder die Menütaste bietet die Befehle des Bearbeiten-Menüs. Eine Bank mit mehr als 64 Arrangements wird seitenweise gezeigt: Bild ab in der letzten Zeile, Strg+Bild ab oder Ziehen an den unteren Rand blättert um. Bestätigte Änderungen werden sofort in die Datei geschrieben.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Toolbar&lt;/b&gt;&lt;br&gt;Open a bank, save a copy of it, or show the About box. Drag the toolbar to any side of the window or let it float.</source>
        <translation>&lt;b&gt;Werkzeugleiste&lt;/b&gt;&lt;br&gt;Eine Bank öffnen, eine Kopie davon speichern oder das Info-Fenster zeigen. Ziehen Sie die Werkzeugleiste an eine beliebige Seite des Fensters oder lassen Sie sie frei schweben.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Arrangement panel&lt;/b&gt;&lt;br&gt;The arrangement in red: its head sound, tempo, drum settings and tracks. Click a sound to choose another from a list you can search; change the tempo or a C or D value in place. Each change is written into the file at once and can be undone.</source>
        <translation>&lt;b&gt;Arrangement-Bereich&lt;/b&gt;&lt;br&gt;Das rote Arrangement: sein Kopf-Sound, Tempo, seine Drum-Einstellungen und Spuren. Klicken Sie auf einen Sound, um einen anderen aus einer durchsuchbaren Liste zu wählen; ändern Sie das Tempo oder einen C- oder D-Wert direkt. Jede Änderung wird sofort in die Datei geschrieben und kann rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Status bar&lt;/b&gt;&lt;br&gt;Describes the menu item or button under the pointer, and shows CAP, NUM and SCRL while Caps Lock, Num Lock or Scroll Lock is on.</source>
        <translation>&lt;b&gt;Statusleiste&lt;/b&gt;&lt;br&gt;Beschreibt den Menüpunkt oder die Schaltfläche unter dem Mauszeiger und zeigt GROSS, NUM und ROLLEN, solange die Feststelltaste, Num-Taste oder Rollen-Taste eingeschaltet ist.</translation>
    </message>
    <message>
        <source>&lt;b&gt;History&lt;/b&gt; (Ctrl+H)&lt;br&gt;Lists every change made to this bank, by this window, earlier sessions and tavrel-cli. Choosing one undoes it and every change after it, as new changes, so nothing is lost.</source>
        <translation>&lt;b&gt;Verlauf&lt;/b&gt; (Strg+H)&lt;br&gt;Listet jede Änderung an dieser Bank auf, aus diesem Fenster, früheren Sitzungen und tavrel-cli. Die Auswahl einer Änderung nimmt sie und jede spätere zurück, als neue Änderungen, sodass nichts verloren geht.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Revert to Opened&lt;/b&gt;&lt;br&gt;Puts the bank back as it was when this window opened it, as one change that can itself be undone.</source>
        <translation>&lt;b&gt;Zum geöffneten Stand zurück&lt;/b&gt;&lt;br&gt;Setzt die Bank auf den Stand zurück, den sie beim Öffnen in diesem Fenster hatte, als eine Änderung, die sich selbst wieder rückgängig machen lässt.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Insert Copy&lt;/b&gt; (Ins)&lt;br&gt;Inserts a copy of the selected arrangements after them; the arrangements after move along.</source>
        <translation>&lt;b&gt;Kopie einfügen&lt;/b&gt; (Ins)&lt;br&gt;Fügt eine Kopie der gewählten Arrangements dahinter ein; die folgenden Arrangements rücken weiter.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Delete&lt;/b&gt; (Del)&lt;br&gt;Deletes the selected arrangements; the arrangements after them move up.</source>
        <translation>&lt;b&gt;Löschen&lt;/b&gt; (Del)&lt;br&gt;Löscht die gewählten Arrangements; die folgenden Arrangements rücken auf.</translation>
    </message>
    <message>
        <source>&lt;b&gt;New Bank&lt;/b&gt;&lt;br&gt;Makes a new bank with the open bank&apos;s header, each arrangement a copy of its first with the name cleared, and opens it.</source>
        <translation>&lt;b&gt;Neue Bank&lt;/b&gt;&lt;br&gt;Legt eine neue Bank mit dem Kopf der geöffneten Bank an, jedes Arrangement eine Kopie ihres ersten mit leerem Namen, und öffnet sie.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Print Set List&lt;/b&gt; (Ctrl+Shift+P)&lt;br&gt;Prints the number, name, tempo and head sound of each arrangement in large type, with a preview.</source>
        <translation>&lt;b&gt;Setliste drucken&lt;/b&gt; (Ctrl+Shift+P)&lt;br&gt;Druckt Nummer, Name, Tempo und Hauptklang jedes Arrangements in großer Schrift, mit Vorschau.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Set List&lt;/b&gt; (Ctrl+L)&lt;br&gt;Shows the set list: arrangements added from banks, in the order a new bank is to hold them. Move them with Alt+Up and Alt+Down or by dragging, remove them with Del, and build the bank with Ctrl+B.</source>
        <translation>&lt;b&gt;Setliste&lt;/b&gt; (Strg+L)&lt;br&gt;Zeigt die Setliste: aus Banks hinzugefügte Arrangements in der Reihenfolge, in der eine neue Bank sie enthalten soll. Verschieben Sie sie mit Alt+Auf und Alt+Ab oder durch Ziehen, entfernen Sie sie mit Entf und bauen Sie die Bank mit Strg+B.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Add to Set List&lt;/b&gt; (Ctrl+Shift+L)&lt;br&gt;Adds the selected arrangements to the end of the set list. Arrangements can also be dragged onto the set list from any Tavrel window.</source>
        <translation>&lt;b&gt;Zur Setliste hinzufügen&lt;/b&gt; (Strg+Umschalt+L)&lt;br&gt;Fügt die ausgewählten Arrangements am Ende der Setliste hinzu. Arrangements lassen sich auch aus jedem Tavrel-Fenster auf die Setliste ziehen.</translation>
    </message>
    <message>
        <source>&lt;b&gt;Library&lt;/b&gt; (Ctrl+Shift+F)&lt;br&gt;Shows or hides the library: every arrangement of the folders of banks you add, to filter by name, sound, tempo and layout, copy or drag into the open bank, rename or set in bulk, or open at.</source>
        <translation>&lt;b&gt;Bibliothek&lt;/b&gt; (Strg+Umschalt+F)&lt;br&gt;Zeigt oder verbirgt die Bibliothek: jedes Arrangement der Ordner mit Banken, die Sie hinzufügen, zum Filtern nach Name, Klang, Tempo und Format, zum Kopieren oder Ziehen in die geöffnete Bank, zum Umbenennen oder Setzen in einem Zug und zum Öffnen an seiner Stelle.</translation>
    </message>
</context>
</TS>
