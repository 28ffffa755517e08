<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="de">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>&amp;Wird gestartet</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stoppen</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>&amp;Wird gestoppt</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Search for devices</source>
        <translation>Geräte suchen</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Device settings</source>
        <translation>Geräteeinstellungen</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>Adresse:</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>Tell me when a new version is available</source>
        <translation>Mich benachrichtigen, wenn eine neue Version verfügbar ist</translation>
    </message>
    <message>
        <source>Hide the tray icon</source>
        <translation>Das Symbol im Infobereich ausblenden</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>Unzureichende Rechte für den Zugriff auf die Konfigurationsdatei.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>Die Konfigurationsdatei %1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>Die Konfigurationsdatei %1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>Die Konfigurationsdatei %1 ist beschädigt und konnte nicht beiseitegelegt werden. Sie wurde unverändert gelassen; verschieben oder reparieren Sie sie und starten Sie das Programm erneut.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>Die Konfigurationsdatei %1 kann nicht verwendet werden: %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>DVR/NVR-Einstellungen</translation>
    </message>
    <message>
        <source>DVR/NVR</source>
        <translation>DVR/NVR</translation>
    </message>
    <message>
        <source>DVRs/NVRs</source>
        <translation>DVRs/NVRs</translation>
    </message>
</context>
<context>
    <name>RosterTreeIpcamCategory</name>
    <message>
        <source>IP cameras</source>
        <translation>IP-Kameras</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Webcams</source>
        <translation>Webcams</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
    <message>
        <source>The server reports: %1</source>
        <translation>Der Server meldet: %1</translation>
    </message>
    <message>
        <source>&amp;Show</source>
        <translation>&amp;Anzeigen</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>Einrichtungs&amp;assistent...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>Über &amp;Koravel...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>Ü&amp;ber...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>Nach &amp;Updates suchen...</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>&amp;Lokale Adresse...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>&amp;Konto...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Zu Ihrem Koravel-Konto</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>IP-Kamera hinzufügen...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>DVR/NVR hinzufügen...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>Geräte suchen...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Gerät hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>&amp;Ausblenden</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Allgemein</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über...</translation>
    </message>
    <message>
        <source>&lt;p align="center"&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href="%4"&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Alle Rechte vorbehalten.&lt;br/&gt;&lt;br/&gt;&lt;a href="%4"&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>%1 kann nicht gestartet werden.</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>Die Einstellungen konnten nicht in %1 geschrieben werden.</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>Server gestartet.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to stop the service.</source>
        <translation>Sie haben nicht die nötigen Rechte, um den Dienst zu stoppen.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>%1 kann nicht gestoppt werden.</translation>
    </message>
    <message>
        <source>&lt;p align="center"&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;&lt;b&gt;Hinweis:&lt;/b&gt; Der Videoserver läuft im Hintergrund weiter, nachdem Sie das Programm beendet haben.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>Der Videoserver läuft. Möchten Sie ihn vor dem Beenden stoppen?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>Videoserver stoppen und beenden</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>Beenden, ohne den Videoserver zu stoppen</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>Videoserver weiterlaufen lassen und beenden</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>Der Dienst ist zum Löschen vorgemerkt. Starten Sie den Computer neu und starten Sie %1 erneut.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>Sie haben nicht die nötigen Rechte, um den Dienst zu starten.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>Der Pfad des Videoarchivs ist falsch oder der Archivordner ist nicht beschreibbar.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Ein anderes Programm belegt die Netzwerkports, die für die lokale Ansicht nötig sind.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Eine Firewall oder ein Virenscanner blockiert %1.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>Wahrscheinlichster Grund:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Wahrscheinlichste Gründe:</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>Link this server to your Koravel account.</source>
        <translation>Verbinden Sie diesen Server mit Ihrem Koravel-Konto.</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Servername:</translation>
    </message>
    <message>
        <source>Start the video server when the wizard ends</source>
        <translation>Den Videoserver nach dem Assistenten starten</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>Die Videoaufnahme dieser Webcam kann nicht gestartet werden:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>Die Videoaufnahme dieser Webcams kann nicht gestartet werden:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href="https://manycam.com/"&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Schließen Sie andere Programme, die Ihre Webcams verwenden könnten, oder installieren Sie eine Software, mit der mehrere Programme eine Webcam teilen können (z. B. &lt;a href="https://manycam.com/"&gt;ManyCam&lt;/a&gt;).</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Wird gestartet</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>Gestartet | Mit der Cloud verbunden</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>Gestartet | Keine Cloud-Verbindung</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Wird gestoppt</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(nicht mit Koravel verbunden)&lt;/i&gt;</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align="center"&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;Informationen über Updates sind nicht verfügbar.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align="center"&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;%1 ist auf dem neuesten Stand.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align="center"&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href="%3"&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;Eine neue Version von %1 ist verfügbar (%2).&lt;br/&gt;Sie können sie von &lt;a href="%3"&gt;%4&lt;/a&gt; herunterladen.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>&lt;p align="center"&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;Die Suche nach Updates ist fehlgeschlagen: %1&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Suche nach Updates...</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Geräteinformationen werden abgerufen...</translation>
    </message>
</context>
</TS>