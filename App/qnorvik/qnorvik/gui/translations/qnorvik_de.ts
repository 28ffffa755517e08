<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>Wird ge&amp;startet</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stoppen</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>Wird ge&amp;stoppt</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Kern</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>FPS-Grenze (0 = unbegrenzt):</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>Stream:</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>Min. Breite des Eingangsbilds:</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>Min. Höhe des Eingangsbilds:</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>Breitengrenze für Verkleinerung:</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>FPS zählen:</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>FPS-Berichtsintervall:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automatisch</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceBestShot</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>Beste Gesichtsaufnahme</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Ausgabeordner:</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Datenpfad von Photomaker:</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>Max. Dateien:</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>Max. Bilder ohne Erkennung:</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>Min. Gesichtsskalierung:</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>Max. Gesichtsskalierung:</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>Min. Konfidenz des Detektors:</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>Max. Drehungsschwelle:</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>Min. Bewertungsschwelle für beste Aufnahme:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Ordner wählen</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>Gesichter</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Ausgabeordner:</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>Die Ausgabedaten des Moduls, etwa Bilder erkannter Gesichter, werden in diesem Ordner gespeichert</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>Lokaler automatischer Gesichtsabgleich</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>Datenbank im Arbeitsspeicher:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Standort:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Zeitgrenze:</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>Treffergrenze:</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>Trefferschwelle:</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>Bilder erkannter Gesichter</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>Bilder erkannter Gesichter im Ausgabeordner speichern</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>Bilder speichern</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>Gespeicherte Gesichtsbilder beim Start aus dem Ausgabeordner löschen</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>Bilder beim Start löschen</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>Gesichtserkennung</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>Geschlecht, Alter und Ethnie</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>Demografische Merkmale erkennen</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>Freude, Trauer, Wut, Überraschung usw.</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>Emotionen erkennen</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>Hut, Brille, Art der Gesichtsbehaarung</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>Gesichtsmerkmale erkennen</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>Gesichtsverfolgung</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>Ereignisregel der Gesichtserkennung:</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>Max. Verzögerung der Meldung zum Verfolgungsbeginn:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nur für die Regeln &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Schnelle Startmeldung&amp;quot;&lt;/span&gt; und &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodische Meldung&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>Meldeintervall der Verfolgung:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nur für die Regel &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodische Meldung&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>Größe erkannter Gesichter (Prozent der Bildbreite und -höhe)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>Minimum:</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>Gesichter, die schmaler als dieser Wert sind, werden nicht erkannt</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>Gesichter, die niedriger als dieser Wert sind, werden nicht erkannt</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Maximum:</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>Gesichter, die breiter als dieser Wert sind, werden nicht erkannt</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>Gesichter, die höher als dieser Wert sind, werden nicht erkannt</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>Filter verwenden, um Fehlerkennungen zu verringern</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>Filterung von Fehlerkennungen</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>Konfidenzschwelle:</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>Ein höherer Wert bedeutet weniger Fehlerkennungen, aber auch weniger echte Erkennungen</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>Auf Standardeinstellungen zurücksetzen</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>Ende der Verfolgung abwarten</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>Ein Gesichtserkennungsereignis je erkanntem Gesicht erzeugen, sobald es das Bild verlassen hat. Die beste Aufnahme wird aus allen Aufnahmen während der Verfolgung gewählt.</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>Schnelle Startmeldung</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>Zwei Gesichtsereignisse je Gesicht erzeugen: eines zu Beginn der Verfolgung (spätestens nach der max. Verzögerung der Meldung zum Verfolgungsbeginn) und eines, nachdem das erkannte Gesicht das Bild verlassen hat.</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>Periodische Meldung</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>Mehrere Gesichtsereignisse je Gesicht erzeugen. Das erste entsteht zu Beginn der Verfolgung, weitere, sobald eine neue beste Aufnahme gefunden wird, frühestens nach dem Meldeintervall der Verfolgung.</translation>
    </message>
    <message>
        <source>d</source>
        <translation>T</translation>
    </message>
    <message>
        <source>h</source>
        <translation>Std.</translation>
    </message>
    <message>
        <source>m</source>
        <translation>Min.</translation>
    </message>
    <message>
        <source>s</source>
        <translation>Sek.</translation>
    </message>
    <message>
        <source>&lt;i&gt;%1&lt;/i&gt; package is not installed</source>
        <translation>Das Paket &lt;i&gt;%1&lt;/i&gt; ist nicht installiert</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>Modul nicht verfügbar</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Ordner wählen</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>Bildspeicherung</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Ausgabeordner:</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Aktiviert</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>Dateipräfix:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Ordner wählen</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>Analysemodule</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Global</translation>
    </message>
</context>
<context>
    <name>AnalyticsTampering</name>
    <message>
        <source>Form</source>
        <translation>Formular</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>Sabotage</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>Detektor für vollständige Blendung verwenden</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>Detektor für teilweise Blendung verwenden</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>Detektor für Unschärfe verwenden</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>Empfindlichkeit vollständige Blendung:</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>Empfindlichkeit teilweise Blendung:</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>Empfindlichkeit Unschärfe:</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>Meldeintervall für Ereignisse (in Millisekunden):</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>Emotionen: nur Freude erkennen (lächelnde Gesichter)</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>Algorithmus der Verfolgungserkennung</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>Algorithmus der Punkterkennung</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>Erkennungsintervall der Verfolgung</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>Archiveinstellungen</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>Archiv verwenden</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Pfad:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Speicherplatz:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 von 100 GB verfügbar</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>Als Standard festlegen</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>Archiv &quot;%1&quot; als Standard verwenden</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>Archiveinstellungen [Standard]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>Es wurde kein Archivname angegeben.</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>Ungültiger Pfad des lokalen Archivs</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>Der Ordner &quot;%1&quot; wird bereits für das Archiv &lt;b&gt;%2&lt;/b&gt; verwendet. Bitte wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Ordner wählen</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>Falscher Archivpfad</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Archivordner nicht lesbar</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Archivordner nicht beschreibbar</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>Der Ordner %1 existiert nicht</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 ist kein Ordner</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>Der freie Speicherplatz von %1 kann nicht ermittelt werden</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>%1 von %2 verfügbar</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Set &quot;Storage space&quot; to %1 or less, or choose a folder on a larger disk.</source>
        <translation>Stellen Sie „Speicherplatz“ auf %1 oder weniger, oder wählen Sie einen Ordner auf einem größeren Laufwerk.</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>Wählen Sie einen Ordner auf einem Laufwerk mit mehr freiem Platz, oder schaffen Sie Platz auf diesem Laufwerk.</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>Wählen Sie einen vorhandenen Ordner, den Koravel Server lesen und beschreiben darf.</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>Diese Einstellungen trotzdem übernehmen?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>Der Speicherplatz des Archivs, %1, passt nicht in die %2, die auf dem Laufwerk von %3 verfügbar sind (%4 insgesamt), von denen der Server %5 frei hält.</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>Auslöseschwelle</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>Vorschaufenster</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualität:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>High</source>
        <comment>stream quality</comment>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>stream quality</comment>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Low</source>
        <comment>stream quality</comment>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>Vorschau</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>Video nicht verfügbar</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>Video nicht verfügbar: %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>Geräteinformationen</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>Hersteller</translation>
    </message>
    <message>
        <source>Model description</source>
        <translation>Modellbeschreibung</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>Modellname</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>Konfigurations-URL</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Device discovery</source>
        <translation>Gerätesuche</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>Geräteliste aktualisieren</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschreibung</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informationen</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>Zur Konfigurationsseite</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>Geräteliste wird aktualisiert...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>Unbekanntes Gerät</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Gefundene Geräte</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Camera settings</source>
        <translation>Kameraeinstellungen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Aufzeichnung</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>Bewegungserkennung</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>Geräuscherkennung</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Zeitplan</translation>
    </message>
    <message>
        <source>PTZ</source>
        <translation>PTZ</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Diese Kamera nicht verwenden</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Diese Kamera verwenden</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>Die &lt;span style=&quot;background-color: #ff8888;&quot;&gt;rot&lt;/span&gt; markierten Felder dürfen nicht leer sein.</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>Ein anderes Gerät heißt ebenfalls &quot;%1&quot;: Die Geräteliste und die lokalen Adressen zeigen beide unter diesem Namen.</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Hersteller und Modell&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>Hersteller:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modell:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Kanäle:</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Netzwerk&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>URL bearbeiten</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Konfiguration aktualisieren</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Audio&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>Audioquelle verwenden:</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Vorschau...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>Erweiterte Einstellungen</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>Vorschau-Stream verwenden</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Kanal:</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>Nicht standardmäßigen Port für Video und Audio verwenden:</translation>
    </message>
    <message>
        <source>RTSP transport:</source>
        <translation>RTSP-Transport:</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message>
        <source>TCP</source>
        <translation>TCP</translation>
    </message>
    <message>
        <source>Camera %1</source>
        <translation>Kamera %1</translation>
    </message>
    <message>
        <source>Edit URL...</source>
        <translation>URL bearbeiten...</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>URL kopieren</translation>
    </message>
    <message>
        <source>Open in browser...</source>
        <translation>Im Browser öffnen...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;Anderer Hersteller&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>HTTP-Port:</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>HTTPS verwenden</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>Das Gerät unterstützt das Protokoll %1.
Aktualisieren Sie die Konfiguration, um die erweiterten Gerätefunktionen zu nutzen.</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>Eingebautes Mikrofon (falls vorhanden)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;Standard&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>Die neue Konfiguration hat weniger verfügbare Kanäle als die bisherige. Möchten Sie die neue Konfiguration wirklich übernehmen?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Falscher Benutzername oder falsches Passwort</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>Das Gerät unterstützt ONVIF nicht, oder die Geräteeinstellungen sind falsch.
Bitte prüfen Sie die Geräteeinstellungen und versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>GPU für die Videotranskodierung verwenden</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Die GPU-Transkodierung ist nicht eingerichtet.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Ihre Hardwarekonfiguration wird nicht unterstützt.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Die GPU-Transkodierung ist eingerichtet.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Konfiguration aktualisieren</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>Hardwarefähigkeiten werden geprüft...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>Beim Einrichten der GPU-Transkodierung ist ein Fehler aufgetreten.</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>Live-Video von &quot;%1&quot; (FLV): %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>Vorschau von &quot;%1&quot; (JPEG): %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Lokale Adresse</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>Die lokale Ansicht ist ausgeschaltet: Player erreichen die Kameras dieses Servers nicht über HTTP. &quot;Ohne Konto verwenden&quot; im Einrichtungsassistenten schaltet sie ein.</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>Player auf diesem Computer (ffplay, mpv, VLC) öffnen diese Adressen, solange der Server läuft. Das Token darin ist das Passwort der lokalen Ansicht: Geben Sie es nicht weiter.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation>Adressen</translation>
    </message>
</context>
<context>
    <name>LocalArchiveManager</name>
    <message>
        <source>Local archive manager</source>
        <translation>Verwaltung lokaler Archive</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>Beim Löschen von &quot;%1&quot; ist ein Fehler aufgetreten</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>Falscher Archivpfad</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Archivordner nicht lesbar</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Archivordner nicht beschreibbar</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>Lokales Archiv %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>Das Archiv &lt;b&gt;%1&lt;/b&gt; wird von Kameras verwendet, und es gibt kein anderes Archiv, in das sie verschoben werden können.</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 GB, Ordner wird bei „Fertigstellen“ erstellt</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>Lokale Archive</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>Ereignisse in lokaler Datenbank speichern (z. B. Gesichtserkennungen)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>Lokalen Speicher verwenden</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>Pfad zur Datenbank:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Zeitgrenze:</translation>
    </message>
    <message>
        <source>d</source>
        <translation>T</translation>
    </message>
    <message>
        <source>h</source>
        <translation>Std.</translation>
    </message>
    <message>
        <source>m</source>
        <translation>Min.</translation>
    </message>
    <message>
        <source>s</source>
        <translation>Sek.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Ordner wählen</translation>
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
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Personalisierung</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>Server mit anderem Koravel-Konto verknüpfen...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>Noch kein Koravel-Konto?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archiv</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Pfad:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Speicherplatz:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 von 100 GB verfügbar</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Erweiterte Einstellungen...</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>Koravel Server beim Systemstart starten</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Benachrichtigen, wenn neue Updates verfügbar sind</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>Symbol aus dem Infobereich entfernen</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>Lokale Ansicht</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>Passwort zurücksetzen</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>Netzwerkeinstellungen</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>Streaming-Port:</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Auf Standard zurücksetzen</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Erweitert</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation>HTTP-Proxy</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Aufzeichnungseinstellungen für Webcams</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Auflösung:</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>Videoformat:</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>Bitrate:</translation>
    </message>
    <message>
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Bildrate:</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>Verschlüsselung für die Datenübertragung über das Internet aktivieren</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>Die Verbindung zur Cloud ist immer verschlüsselt</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>Fernunterstützung aktivieren</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>Lokale Ereignisse</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>Analyse [Alt]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>Bewegungsprotokoll (Beta)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Damit können Sie nach Videos mit Bewegung in einem bestimmten Bildbereich suchen.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>Protokollgröße:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Die Einstellungen auf dieser Seite sind nur verfügbar, wenn die Archivaufzeichnung aktiviert ist.&lt;br /&gt;Sie können sie auf der &lt;a href=tab.General&gt;Seite der allgemeinen Einstellungen&lt;/a&gt; aktivieren.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>%1 beim Systemstart starten</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0,5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>Jetzt erstellen.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;Dieser Server ist mit keinem Konto verknüpft.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>Server mit meinem Konto verknüpfen...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Dieser Server ist mit &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;unter dem Namen &lt;b&gt;%2&lt;/b&gt; verknüpft.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>Server mit anderem Konto verknüpfen...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>Passwort festlegen...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Passwort ändern...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>Hinweis: Ändern Sie diese Einstellungen nur, wenn Sie genau wissen, was Sie tun.</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>Hinweis: Sie haben die Option „Symbol aus dem Infobereich entfernen“ gewählt. Das Programm erscheint nicht im Infobereich, das Hauptfenster bleibt beim Start verborgen, und es werden keine Meldungen angezeigt. Starten Sie das Programm erneut, um das Hauptfenster anzuzeigen.</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>Neustart erforderlich</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>Die Änderung wird nach einem Neustart von %1 wirksam.</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>Lokales Archiv</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Ordner wählen</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>sensitivity</comment>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>High</source>
        <comment>sensitivity</comment>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Empfindlichkeit</translation>
    </message>
</context>
<context>
    <name>OnvifCustomEventsDialog</name>
    <message>
        <source>Events</source>
        <translation>Ereignisse</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Deaktivieren</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Aktivieren</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>Falscher Name des Ereignisthemas, bitte wählen Sie ein gültiges Ereignis.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>Möchten Sie die aktuelle Konfiguration wirklich löschen und auf die Standardkonfiguration zurücksetzen?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>Möchten Sie das Ereignis wirklich entfernen?
&quot;%1&quot;</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>ONVIF-Ereignisse erfolgreich aktualisiert</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>Der ONVIF-Dienst ist nicht verfügbar, oder die Geräteeinstellungen sind falsch.</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>ONVIF-Ereigniseinstellungen</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>Dieses Ereignis wird vom Gerät nicht unterstützt; möglicherweise wurden die Geräteeinstellungen geändert.</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>Bitte geben Sie den Namen ein.</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>Das Thema ist leer.</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>Unbekannte Daten.</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>Der Datenwert ist leer, bitte geben Sie einen gültigen Wert ein.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>Thema:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Typ:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Daten:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Wert:</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>Automatische Wiederholung:</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>Ereignismonitor leeren</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Vorgang</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>Thema</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>Quellen</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Daten</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>Ereignisüberwachung beenden</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>Ereignisüberwachung starten</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>Personalisierung</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-Mail-Adresse:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Servername:</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>z. B. Ferienhaus, Personalabteilung</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Verknüpfen</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>Mein Videoserver</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Server kann nicht mit dem Konto verknüpft werden</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Netzwerkverbindungsfehler</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Es gibt kein Konto &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Es gibt bereits einen Server namens &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>Der Server wurde erfolgreich mit Ihrem Konto verknüpft.</translation>
    </message>
</context>
<context>
    <name>PtzPage</name>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
</context>
<context>
    <name>QApplication</name>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>Dieses Ereignis wird vom Gerät nicht unterstützt; möglicherweise wurden die Geräteeinstellungen geändert.</translation>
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
        <translation>Die Konfigurationsdatei %1 ist beschädigt und konnte nicht beiseitegelegt werden. Sie wurde unverändert gelassen; verschieben oder reparieren Sie sie und starten Sie das Programm dann erneut.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>Die Konfigurationsdatei %1 kann nicht verwendet werden: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>Die Konfigurationsdatei %1 ist in Zeile %2 beschädigt und kann nicht verwendet werden. Sie wurde als %3 aufbewahrt. Der Einrichtungsassistent startet wie beim ersten Start.</translation>
    </message>
</context>
<context>
    <name>RecordingPage</name>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>High+Medium</source>
        <translation>Hoch+Mittel</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>Hoch+Niedrig</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;Warnung&lt;/b&gt;: Das Archiv ist deaktiviert. Es wird kein Video aufgezeichnet.</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>deaktiviert</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>durchgehend</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>bei Detektorauslösung</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>nach Zeitplan</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>Speicherung in der Kamera</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>Ihr aktueller Aufzeichnungsmodus ist &lt;b&gt;%1&lt;/b&gt;. Sie können ihn auf der &lt;a href=tab.Recording&gt;Seite der Aufzeichnungseinstellungen&lt;/a&gt; ändern.</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>Möchten Sie das Archiv &lt;b&gt;%1&lt;/b&gt; wirklich löschen?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>Kameras aus dem Archiv &lt;b&gt;%1&lt;/b&gt; verschieben nach</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>Ordner &quot;%1&quot; entfernen</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>Verbindung abgelehnt (%1): Adresse und Port prüfen</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>keine Antwort in der Zeit (%1): prüfen, ob die Kamera eingeschaltet und erreichbar ist</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>keine Antwort nach dem Verbinden (%1): Port und Pfad prüfen</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>Benutzername oder Passwort abgelehnt (%1): in den Einstellungen der Kamera prüfen</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>kein Stream unter diesem Pfad (%1): Pfad in der Adresse prüfen</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>Kamera nicht erreichbar (%1): Netzwerk und Adresse prüfen</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>Verbindung von der Kamera geschlossen (%1): prüfen, ob sie eingeschaltet ist</translation>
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
    <message>
        <source>Settings...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>Diesen DVR/NVR verwenden</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>Diesen DVR/NVR nicht verwenden</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Diese Kamera verwenden</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Diese Kamera nicht verwenden</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Vorschau...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>DVR/NVR hinzufügen...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>Möchten Sie %1 mit allen Kanälen wirklich entfernen?</translation>
    </message>
</context>
<context>
    <name>RosterTreeIpcamCategory</name>
    <message>
        <source>IP cameras</source>
        <translation>IP-Kameras</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Diese Kamera verwenden</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Diese Kamera nicht verwenden</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Vorschau...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>IP-Kamera hinzufügen...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>Möchten Sie %1 wirklich entfernen?</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - spielt nicht: %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Webcams</source>
        <translation>Webcams</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Vorschau...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Diese Kamera verwenden</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Diese Kamera nicht verwenden</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>Audioeingang festlegen</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>Nicht eingerichtet</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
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
        <translation>&amp;Info...</translation>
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
        <translation>Nach Geräten suchen...</translation>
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
        <translation>Info...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Alle Rechte vorbehalten.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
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
        <translation>Sie haben nicht die nötigen Rechte, um den Dienst zu beenden.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>%1 kann nicht beendet werden.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Hinweis:&lt;/b&gt; Der Videoserver läuft nach dem Beenden des Programms im Hintergrund weiter.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>Der Videoserver läuft gerade. Möchten Sie ihn vor dem Beenden stoppen?</translation>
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
        <translation>Der Dienst ist zum Löschen markiert. Starten Sie den Computer neu und starten Sie %1 dann erneut.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>Sie haben nicht die nötigen Rechte, um den Dienst zu starten.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>Der Pfad des Videoarchivs ist falsch, oder der Archivordner ist nicht beschreibbar.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Ein anderes Programm belegt die für die lokale Ansicht benötigten Netzwerkports.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Eine Firewall oder Antivirensoftware blockiert %1.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>Wahrscheinlichste Ursache:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Wahrscheinlichste Ursachen:</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>Die Grenze des Systems für Threads ist erreicht: Der Server konnte keinen weiteren starten.</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>Das Archiv &quot;%1&quot; zeichnet nichts auf: %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>Ein anderes Programm belegt Port %1, den die lokale Ansicht braucht. Beenden Sie dieses Programm, oder beenden Sie Koravel Server, tragen Sie im Abschnitt &quot;localView&quot; von %2 unter &quot;streamerPort&quot; einen anderen Port ein und starten Sie es erneut.</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>dem Abschnitt „archive“</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>dem Eintrag dieses Ordners in „archives“</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>das Laufwerk von %1 ist fast voll: %2 frei, weniger als die Hälfte der %3, die das Archiv für das System frei hält.</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>Schaffen Sie Platz auf diesem Laufwerk, oder beenden Sie Koravel Server, verringern Sie „criticalAvailDiskSpace“ (in MB) in %1 von %2 und starten Sie es erneut.</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>das Laufwerk von %1 ist voll: %2 von %3 frei. Schaffen Sie Platz auf diesem Laufwerk.</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A camera that does not play, in the tray&apos;s tooltip and balloon: %1 its name, %2 why.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first cameras that do not play in the tray&apos;s tooltip: %1 how many more do not.</extracomment>
        <translation>... und %1 weitere</translation>
    </message>
</context>
<context>
    <name>ScheduleCanvas</name>
    <message>
        <source>Mon</source>
        <translation>Mo</translation>
    </message>
    <message>
        <source>Tue</source>
        <translation>Di</translation>
    </message>
    <message>
        <source>Wed</source>
        <translation>Mi</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>Do</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>Fr</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>Sa</translation>
    </message>
    <message>
        <source>Sun</source>
        <translation>So</translation>
    </message>
</context>
<context>
    <name>SchedulePage</name>
    <message>
        <source>Settings on this page take effect only when the recording mode is &lt;b&gt;by schedule&lt;/b&gt;.</source>
        <translation>Die Einstellungen auf dieser Seite gelten nur im Aufzeichnungsmodus &lt;b&gt;nach Zeitplan&lt;/b&gt;.</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>Einrichtungsassistent von %1</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>Um die Konfiguration von Koravel Server aus der Cloud wiederherzustellen,&lt;br/&gt;geben Sie die E-Mail-Adresse und das Passwort Ihres Koravel-Kontos ein.</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>Geben Sie E-Mail-Adresse und Passwort des Koravel-Kontos ein, aus dem die Konfiguration kopiert wird.</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>Einrichtung abbrechen?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>Einrichtungsoption wählen</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Ihr Koravel-Konto</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Bei Koravel registrieren</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>Kameras anschließen</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Kameras</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>Archiveinstellungen</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>Installation abgeschlossen</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>Verfügbare Konfigurationen</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>Konfiguration wiederhergestellt</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>Woher kopieren?</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>Konfiguration kopiert</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Unser fortschrittlicher Bildanalyse-Algorithmus wertet eingehendes Video und Audio aus.&lt;br/&gt;Alle verdächtigen Bewegungen und Geräusche werden im Archiv aufgezeichnet.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>Aufzeichnung ins Archiv aktivieren.</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Pfad:</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 von 100 GB verfügbar</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Speicherplatz:</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Erweiterte Einstellungen...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;Für mehr Zuverlässigkeit empfehlen wir, unser Cloud-Archiv zu aktivieren. Das können Sie nach der Installation in Ihrem Koravel-Konto tun.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Ordner wählen</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>Assistentenseite</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Geräte werden gesucht...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Es wurden keine Geräte gefunden. &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Erneut suchen&lt;/span&gt;&lt;/a&gt; oder eine IP-Kamera bzw. einen DVR/NVR manuell hinzufügen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Diese Geräte wurden automatisch erkannt. Fehlt das gewünschte Gerät, fügen Sie es manuell hinzu.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Erneut suchen</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>IP-Kamera hinzufügen</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>DVR/NVR hinzufügen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>Sie haben keine Kamera aus der Liste ausgewählt. Möchten Sie wirklich fortfahren?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Kameras</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Im nächsten Schritt sucht Koravel nach verfügbaren Geräten.&lt;br/&gt;Stellen Sie sicher, dass alle Webcams, IP-Kameras und DVRs/NVRs angeschlossen sind.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wählen Sie eine Konfiguration von Koravel Server aus der Liste.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Es gibt keine Konfigurationen von Koravel Server zum Wiederherstellen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>online</source>
        <translation>online</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>The server with the selected configuration is connected to the cloud. Restoring that configuration may cause errors. Are you sure you want to continue?</source>
        <translation>Der Server mit der gewählten Konfiguration ist mit der Cloud verbunden. Das Wiederherstellen dieser Konfiguration kann zu Fehlern führen. Möchten Sie wirklich fortfahren?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>Die Archiveinstellungen der gewählten Konfiguration sind fehlerhaft. Sie können Ihr System instabil machen. Möchten Sie mit deaktiviertem Archiv fortfahren?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>Konfigurationen</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Netzwerkfehler.&lt;/p&gt;&lt;p&gt;Bitte prüfen Sie Ihre Netzwerkverbindung.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Anmeldung...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Falsche E-Mail-Adresse oder falsches Passwort.&lt;/p&gt;&lt;p&gt;Bitte prüfen Sie Tastaturbelegung und Feststelltaste.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Verfügbare Konfigurationen von Koravel Server werden in der Koravel-Cloud gesucht...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Die Konfigurationen von Koravel Server konnten nicht geladen werden.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-Mail-Adresse:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Es gibt keine Konfigurationen von Koravel Server zum Kopieren.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>Quell- und Zielserver sind identisch</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Offenbar haben Sie noch kein Koravel-Konto.&lt;br/&gt;Geben Sie E-Mail-Adresse und Passwort ein, um eines zu erstellen. Es ist übrigens kostenlos.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-Mail-Adresse:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>Passwort wiederholen:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ich stimme den &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Nutzungsbedingungen&lt;/span&gt;&lt;/a&gt; und der &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Datenschutzerklärung&lt;/span&gt;&lt;/a&gt; zu&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>Die Passwörter stimmen nicht überein.</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>Wichtig:</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>Bitte prüfen Sie, ob Ihre E-Mail-Adresse richtig ist. Andernfalls können Sie keine Benachrichtigungen erhalten und einen Teil Ihrer Einstellungen nicht verwalten. Fortfahren?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Koravel-Konto kann nicht erstellt werden</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Netzwerkverbindungsfehler</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Es gibt bereits ein Konto mit dem Namen &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Server kann nicht mit dem Koravel-Konto verknüpft werden</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Ihr Koravel-Konto wird erstellt...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;Herzlichen Glückwunsch!&lt;/b&gt;&lt;br/&gt;Ihr %1 ist eingerichtet und einsatzbereit.</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Bei Ihrem Koravel-Konto anmelden</translation>
    </message>
</context>
<context>
    <name>SetupWizardHeaderWidget</name>
    <message>
        <source>Step %1</source>
        <translation>Schritt %1</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Schritt %1 von %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>Neue Konfiguration</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>Einen neuen Server anlegen, Kameras suchen und das Archiv einrichten.</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>Konfiguration wiederherstellen</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>Die vorhandene Konfiguration eines bereits eingerichteten Servers verwenden.</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>Konfiguration kopieren</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>Schnell eine neue Konfiguration auf Basis einer vorhandenen erstellen.</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Netzwerkverbindungsfehler</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Es gibt kein Konto &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Es gibt bereits einen Server namens &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Geben Sie die E-Mail-Adresse Ihres Koravel-Kontos ein.&lt;/p&gt;&lt;p&gt;Wenn Sie noch nicht registriert sind, wird automatisch ein Koravel-Konto erstellt.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-Mail-Adresse:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Zuhause</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Büro</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Geschäft</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>Baustelle</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>Spielzimmer</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>Wohnzimmer</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>Küche</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>Schlafzimmer</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Straße</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>Haustierbereich</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>Kamerastandort</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Standort:</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Server kann nicht mit dem Konto verknüpft werden</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>Ohne Konto verwenden</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>Nur auf diesem Computer ansehen und aufzeichnen; Player erreichen den Server unter seiner lokalen Adresse (Hilfe, Lokale Adresse...)</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>Server wird mit Ihrem Koravel-Konto verknüpft...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Klicken Sie auf „Fertigstellen“, um die Konfiguration zu übernehmen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>Nutzen Sie unseren Cloud-Videoüberwachungsdienst,</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>um von überall über das Internet auf Ihre Kameras und Aufzeichnungen zuzugreifen.</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>Einfache</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>Einrichtung</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>Meldungen bei </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>Bewegung und Ton</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Cloud-</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>Aufzeichnung</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Überall</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>ansehen</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>Videoaufnahme von dieser Webcam kann nicht gestartet werden:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>Videoaufnahme von diesen Webcams kann nicht gestartet werden:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Schließen Sie andere Programme, die Ihre Webcams verwenden könnten, oder installieren Sie eine Software, mit der mehrere Programme eine Webcam gemeinsam nutzen können (z. B. &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</translation>
    </message>
</context>
<context>
    <name>StringRequestDialog</name>
    <message>
        <source>Substreams</source>
        <translation>Substreams</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no scheme, such as rtsp:// or http://.</source>
        <translation>&quot;%1&quot; hat kein Schema wie rtsp:// oder http://.</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>Der Port &quot;%1&quot; ist keine Zahl von 1 bis 65535.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>&quot;%1&quot; ist keine gültige URL: %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>Substream-Editor</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>Substreams</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>Stream-URLs gemeinsam bearbeiten</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>Stream-URLs einzeln bearbeiten</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>Die URL von &quot;%1&quot; kann nicht verwendet werden. %2</translation>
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
        <translation>&lt;i&gt;(nicht mit Koravel verknüpft)&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
</context>
<context>
    <name>Ui::AudioDetectorPage</name>
    <message>
        <source>Enable sound detection</source>
        <translation>Geräuscherkennung aktivieren</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Auslöseschwelle&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>Bewegungserkennung aktivieren</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>Software-Bewegungserkennung verwenden</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Ereignisse</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Empfindlichkeit&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Von der Bewegungserkennung ausgenommene Bereiche&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>Alle Bereiche entfernen</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>PTZ aktivieren</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>URL bearbeiten</translation>
    </message>
</context>
<context>
    <name>Ui::PtzWidget</name>
    <message>
        <source>Zoom in</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>Patrouille</translation>
    </message>
</context>
<context>
    <name>Ui::RecordingPage</name>
    <message>
        <source>Icon</source>
        <translation>Symbol</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archiv</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Modus&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Deaktiviert</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Kein Video von dieser Kamera aufzeichnen&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Durchgehend</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Video von dieser Kamera durchgehend aufzeichnen&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>Bei Detektorauslösung</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Video aufzeichnen, wenn die &lt;a href=&quot;tab.MotionDetector&quot;&gt;Bewegungs&lt;/a&gt;- und/oder &lt;a href=&quot;tab.AudioDetector&quot;&gt;Geräusch&lt;/a&gt;erkennung auslöst&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>Nach Zeitplan</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Aufzeichnung nach &lt;a href=&quot;tab.Schedule&quot;&gt;Zeitplan&lt;/a&gt; einrichten&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>Zeitplaneinstellungen</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>Speicherung in der Kamera</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Lokales Archiv des Geräts verwenden (z. B. SD-Karte)&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Einstellungen&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>Aufzeichnungsqualität:</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>Archiv:</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>Zeitzonenkorrektur für das Archiv</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>Verwenden Sie diese Option bei Problemen mit der Archivzeit.</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>Bei Detektorauslösung</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Durchgehend</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Aufzeichnung deaktivieren</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Bearbeiten...</translation>
    </message>
</context>
<context>
    <name>Ui::ScheduleSetupDialog</name>
    <message>
        <source>Scheduled recording settings</source>
        <translation>Einstellungen der Zeitplanaufzeichnung</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 Stunde</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 Minuten</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 Minuten</translation>
    </message>
    <message>
        <source>Detector triggered</source>
        <translation>Bei Detektorauslösung</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>Aufzeichnung bei Bewegung</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Durchgehend</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>Daueraufzeichnung</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>Kamera ausschalten</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Aufzeichnung deaktivieren</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>Ereignis suchen...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>ONVIF-Ereignis hinzufügen</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>Eingerichtete Filter zurücksetzen</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Konfiguration aktualisieren</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>ONVIF-Gerätekonfiguration aktualisieren</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>Symbol</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Keine Informationen zu Updates verfügbar.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 ist auf dem neuesten Stand.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Eine neue Version von %1 ist verfügbar (%2).&lt;br/&gt;Sie können sie von &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt; herunterladen.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>der Update-Server %1 war nicht erreichbar. Prüfen Sie die Netzwerkverbindung und den Proxy in den Einstellungen und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>der Update-Server %1 gab keine verwertbare Antwort. Versuchen Sie es später erneut.</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Die Suche nach Updates ist fehlgeschlagen: %1&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Suche nach Updates...</translation>
    </message>
</context>
<context>
    <name>VideoOutputWidget</name>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>codec:</source>
        <translation>Codec:</translation>
    </message>
    <message>
        <source>resolution:</source>
        <translation>Auflösung:</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>Kein Audio</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>Sampleformat:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>Abtastrate:</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>Kanäle:</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>Ein anderer Videocodec als %1 kann die CPU-Last erhöhen.</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Geräteinformationen werden abgerufen...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;Keine&gt;</translation>
    </message>
</context>
</TS>
