<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nl">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>&amp;Starten...</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>&amp;Stoppen...</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>Frame</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Kern</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>FPS-limiet (0 = onbeperkt):</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>Stream:</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>Min. breedte invoerframe:</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>Min. hoogte invoerframe:</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>Breedtelimiet bij verkleinen:</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>FPS tellen:</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>FPS-rapportageperiode:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoog</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Gemiddeld</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Laag</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceBestShot</name>
    <message>
        <source>Form</source>
        <translation>Formulier</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>Beste gezichtsopname</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Uitvoermap:</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Pad naar Photomaker-gegevens:</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>Max. aantal bestanden:</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>Max. frames zonder detectie:</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>Min. schaalfactor gezicht:</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>Max. schaalfactor gezicht:</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>Min. detectorbetrouwbaarheid:</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>Max. rotatiedrempel:</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>Min. scoredrempel beste opname:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Map kiezen</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>Formulier</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>Gezichten</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Uitvoermap:</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>Uitvoergegevens van de module, zoals gedetecteerde gezichtsafbeeldingen, worden in deze map opgeslagen</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>Lokale automatische gezichtsvergelijking</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>Database in geheugen gebruiken:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Locatie:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Bewaartermijn:</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>Limiet overeenkomsten:</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>Drempel overeenkomst:</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>Gedetecteerde gezichtsafbeeldingen</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>Gedetecteerde gezichtsafbeeldingen opslaan in de uitvoermap</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>Afbeeldingen opslaan</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>Opgeslagen gezichtsafbeeldingen bij het opstarten uit de uitvoermap verwijderen</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>Afbeeldingen wissen bij opstarten</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>Gezichtsherkenning</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>Geslacht, leeftijd en etniciteit</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>Demografie detecteren</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>Blijdschap, verdriet, woede, verrassing enz.</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>Emoties detecteren</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>Hoed, bril, type gezichtsbeharing</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>Gezichtskenmerken detecteren</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>Gezichten volgen</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>Beleid voor gezichtsdetectiegebeurtenissen:</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>Max. vertraging startrapport track:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Alleen voor het beleid &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Snel startrapport&amp;quot;&lt;/span&gt; en &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodiek rapport&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>Rapportageperiode track:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Alleen voor het beleid &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodiek rapport&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>Grootte gedetecteerd gezicht (percentage van framebreedte en -hoogte)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>Minimum:</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>Gezichten smaller dan deze waarde worden niet gedetecteerd</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>Gezichten lager dan deze waarde worden niet gedetecteerd</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Maximum:</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>Gezichten breder dan deze waarde worden niet gedetecteerd</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>Gezichten hoger dan deze waarde worden niet gedetecteerd</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>Filtering gebruiken om het aantal valse detecties te verminderen</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>Filteren van valse detecties</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>Betrouwbaarheidsdrempel:</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>Een hogere waarde betekent minder valse detecties, maar ook minder juiste detecties</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>Standaardinstellingen herstellen</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>Wachten op einde track</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>Eén gezichtsdetectiegebeurtenis per gedetecteerd gezicht genereren wanneer het gezicht het beeld heeft verlaten. De beste opname wordt gekozen uit alle opnamen tijdens het volgen.</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>Snel startrapport</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>Twee gebeurtenissen per gezicht genereren: één bij het begin van het volgen (niet later dan de max. vertraging startrapport track) en één nadat het gezicht het beeld heeft verlaten.</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>Periodiek rapport</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>Meerdere gebeurtenissen per gezicht genereren. De eerste bij het begin van het volgen, de volgende wanneer een nieuwe beste opname is gevonden, niet vaker dan de rapportageperiode track.</translation>
    </message>
    <message>
        <source>d</source>
        <translation>d</translation>
    </message>
    <message>
        <source>h</source>
        <translation>u</translation>
    </message>
    <message>
        <source>m</source>
        <translation>m</translation>
    </message>
    <message>
        <source>s</source>
        <translation>s</translation>
    </message>
    <message>
        <source>&lt;i&gt;%1&lt;/i&gt; package is not installed</source>
        <translation>Pakket &lt;i&gt;%1&lt;/i&gt; is niet geïnstalleerd</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>Module is niet beschikbaar</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Map kiezen</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>Formulier</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>Frames opslaan</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Uitvoermap:</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Ingeschakeld</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>Bestandsvoorvoegsel:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Map kiezen</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>Formulier</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>Analysemodules</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>Formulier</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Globaal</translation>
    </message>
</context>
<context>
    <name>AnalyticsTampering</name>
    <message>
        <source>Form</source>
        <translation>Formulier</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>Sabotage</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>Detector volledig afdekken gebruiken</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>Detector gedeeltelijk afdekken gebruiken</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>Detector onscherpte gebruiken</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>Gevoeligheid volledig afdekken:</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>Gevoeligheid gedeeltelijk afdekken:</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>Gevoeligheid onscherpte:</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>Rapportageperiode gebeurtenissen (in milliseconden):</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>Frame</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Geavanceerd</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>Emoties: alleen blijdschap detecteren (lachende gezichten)</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>Algoritme trackdetectie</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>Algoritme puntdetectie</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>Detectieperiode bij volgen</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>Archiefinstellingen</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Naam:</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>Archief gebruiken</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Pad:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Opslagruimte:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 van 100 GB beschikbaar</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>Standaard maken</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>Archief &quot;%1&quot; als standaard gebruiken</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>Archiefinstellingen [standaard]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>Er is geen archiefnaam opgegeven.</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>Ongeldig pad voor lokaal archief</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>De map &quot;%1&quot; wordt al gebruikt voor het archief &lt;b&gt;%2&lt;/b&gt;. Kies een andere map.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Map kiezen</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>Onjuist archiefpad</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Archiefmap niet leesbaar</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Archiefmap niet beschrijfbaar</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>De map %1 bestaat niet</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 is geen map</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>De vrije ruimte van %1 kan niet worden gelezen</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>%1 van %2 beschikbaar</translation>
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
        <translation>Stel &quot;Opslagruimte&quot; in op %1 of minder, of kies een map op een grotere schijf.</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>Kies een map op een schijf met meer vrije ruimte, of maak ruimte vrij op deze schijf.</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>Kies een bestaande map die Koravel Server mag lezen en schrijven.</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>Deze instellingen toch toepassen?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>De opslagruimte van het archief, %1, past niet in de %2 die beschikbaar is op de schijf van %3 (%4 in totaal), waarvan de server %5 vrij houdt.</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>Laag</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>Gemiddeld</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>Hoog</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>Activeringsdrempel</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>Voorbeeldvenster</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Instellingen...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Kwaliteit:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Sluiten</translation>
    </message>
    <message>
        <source>High</source>
        <comment>stream quality</comment>
        <translation>Hoog</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>stream quality</comment>
        <translation>Gemiddeld</translation>
    </message>
    <message>
        <source>Low</source>
        <comment>stream quality</comment>
        <translation>Laag</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>Voorbeeld</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>Video niet beschikbaar</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>Video niet beschikbaar: %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>Apparaatinformatie</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Apparaat</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>Fabrikant</translation>
    </message>
    <message>
        <source>Model description</source>
        <translation>Modelbeschrijving</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>Modelnaam</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Serienummer</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>URL voor configuratie</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device discovery</source>
        <translation>Apparaten zoeken</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>Apparatenlijst bijwerken</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Apparaat</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Beschrijving</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Toevoegen...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informatie</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>Naar configuratiepagina</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>Apparatenlijst wordt bijgewerkt...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Instellingen...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Instellingen</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>Onbekend apparaat</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Gevonden apparaten</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Camera settings</source>
        <translation>Camera-instellingen</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Naam:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Algemeen</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Opname</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>Bewegingsdetector</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>Geluidsdetector</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Schema</translation>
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
        <translation>Deze camera niet gebruiken</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Deze camera gebruiken</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>Velden die &lt;span style=&quot;background-color: #ff8888;&quot;&gt;rood&lt;/span&gt; zijn gemarkeerd, mogen niet leeg zijn.</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>Een ander apparaat heet ook &quot;%1&quot;: de apparatenlijst en de lokale adressen tonen beide onder die naam.</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Fabrikant en model&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>Fabrikant:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Model:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Kanalen:</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Netwerk&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Voorbeeld</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>URL bewerken</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Gebruikersnaam:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Wachtwoord:</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Configuratie bijwerken</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Audio&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>Audiobron gebruiken:</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Voorbeeld...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>Geavanceerde instellingen</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>Voorbeeldstream gebruiken</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Kanaal:</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>Afwijkende poort voor ontvangst van video en audio:</translation>
    </message>
    <message>
        <source>RTSP transport:</source>
        <translation>RTSP-transport:</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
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
        <translation>Camera %1</translation>
    </message>
    <message>
        <source>Edit URL...</source>
        <translation>URL bewerken...</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>URL kopiëren</translation>
    </message>
    <message>
        <source>Open in browser...</source>
        <translation>Openen in browser...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;Andere fabrikant&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>HTTP-poort:</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>HTTPS gebruiken</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>Het apparaat ondersteunt het %1-protocol.
Werk de configuratie bij voor toegang tot geavanceerde apparaatfuncties.</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>Ingebouwde microfoon (indien aanwezig)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;Standaard&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>De nieuwe configuratie heeft minder beschikbare kanalen dan de vorige. Wilt u de nieuwe configuratie echt toepassen?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Onjuiste gebruikersnaam of wachtwoord</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>ONVIF wordt niet ondersteund door het apparaat of de apparaatinstellingen zijn onjuist.
Controleer de apparaatinstellingen en probeer het opnieuw.</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>GPU gebruiken voor videotranscodering</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;GPU-transcodering is niet geconfigureerd.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Uw hardwareconfiguratie wordt niet ondersteund.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;GPU-transcodering is geconfigureerd.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Configuratie bijwerken</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>Hardwaremogelijkheden testen...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>Er is een fout opgetreden bij het configureren van GPU-transcodering.</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>Live video van &quot;%1&quot; (FLV): %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>Voorbeeld van &quot;%1&quot; (JPEG): %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Lokaal adres</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>Lokaal bekijken staat uit: spelers kunnen de camera&apos;s van deze server niet via HTTP bereiken. &quot;Gebruiken zonder account&quot; in de installatiewizard zet het aan.</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>Spelers op deze computer (ffplay, mpv, VLC) openen deze adressen zolang de server draait. Het token erin is het wachtwoord voor lokaal bekijken: houd het voor uzelf.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopiëren</translation>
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
        <translation>Beheer lokale archieven</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Toevoegen...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Verwijderen</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>Er is een fout opgetreden bij het verwijderen van &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>Onjuist archiefpad</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Archiefmap niet leesbaar</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Archiefmap niet beschrijfbaar</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Naam</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Pad</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Grootte</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>Lokaal archief %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>Het archief &lt;b&gt;%1&lt;/b&gt; wordt door camera&apos;s gebruikt en er is geen ander archief om ze naartoe te verplaatsen.</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 GB, map wordt aangemaakt bij Voltooien</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>Lokale archieven</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>Gebeurtenissen opslaan in lokale database (bijv. gezichtsdetecties)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>Lokale opslag gebruiken</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>Pad naar database:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Bewaartermijn:</translation>
    </message>
    <message>
        <source>d</source>
        <translation>d</translation>
    </message>
    <message>
        <source>h</source>
        <translation>u</translation>
    </message>
    <message>
        <source>m</source>
        <translation>m</translation>
    </message>
    <message>
        <source>s</source>
        <translation>s</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Map kiezen</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Instellingen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Algemeen</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Personalisatie</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>Server koppelen aan een ander Koravel-account...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>Nog geen Koravel-account?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archief</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Pad:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Opslagruimte:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 van 100 GB beschikbaar</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Geavanceerde instellingen...</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Taal:</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>Koravel Server starten bij systeemstart</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Melden wanneer nieuwe updates beschikbaar zijn</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>Pictogram uit het systeemvak verwijderen</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>Lokaal bekijken</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>Wachtwoord herstellen</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>Netwerkinstellingen</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>Streamerpoort:</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Standaard herstellen</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Geavanceerd</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation>HTTP-proxy</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Poort:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Gebruikersnaam:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Wachtwoord:</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Opname-instellingen webcam</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Resolutie:</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>Videoformaat:</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>Bitsnelheid:</translation>
    </message>
    <message>
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Framesnelheid:</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>Versleuteling inschakelen voor gegevensoverdracht via internet</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>De verbinding met de cloud is altijd versleuteld</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>Hulp op afstand inschakelen</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>Lokale gebeurtenissen</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>Analyse [verouderd]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>Bewegingsdetectielogboek (bèta)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Hiermee kunt u zoeken naar video&apos;s met beweging in een bepaald deel van het beeld.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>Logboekgrootte:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;De instellingen op deze pagina zijn alleen beschikbaar als opname naar het archief is ingeschakeld.&lt;br /&gt;U kunt dit inschakelen op de &lt;a href=tab.General&gt;pagina met algemene instellingen&lt;/a&gt;.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>%1 starten bij systeemstart</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoog</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Gemiddeld</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Laag</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0,5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>Maak er een aan.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;Deze server is niet aan een account gekoppeld.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>Server aan mijn account koppelen...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Deze server is gekoppeld aan &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;onder de naam &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>Server aan een ander account koppelen...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>Wachtwoord instellen...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Wachtwoord wijzigen...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Nieuw wachtwoord</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>Let op: wijzig deze instellingen alleen als u precies weet wat u doet.</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>Let op: u hebt de optie &quot;Pictogram uit het systeemvak verwijderen&quot; gekozen. Het programma verschijnt niet in het systeemvak, het hoofdvenster wordt bij het opstarten verborgen en er worden geen meldingen getoond. Start de toepassing opnieuw om het hoofdvenster te tonen.</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>Opnieuw starten vereist</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>De wijziging wordt van kracht nadat u %1 opnieuw hebt gestart.</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>Lokaal archief</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Map kiezen</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>Laag</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>sensitivity</comment>
        <translation>Gemiddeld</translation>
    </message>
    <message>
        <source>High</source>
        <comment>sensitivity</comment>
        <translation>Hoog</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Gevoeligheid</translation>
    </message>
</context>
<context>
    <name>OnvifCustomEventsDialog</name>
    <message>
        <source>Events</source>
        <translation>Gebeurtenissen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Verwijderen</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Instellingen...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Uitschakelen</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Inschakelen</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>Onjuiste onderwerpnaam voor de gebeurtenis, kies een juiste gebeurtenis.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>Weet u zeker dat u de huidige configuratie wilt wissen en de standaardconfiguratie wilt herstellen?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>Weet u zeker dat u de gebeurtenis wilt verwijderen?
&quot;%1&quot;</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>ONVIF-gebeurtenissen bijgewerkt</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>ONVIF-service is niet beschikbaar of de apparaatinstellingen zijn onjuist.</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>Instellingen ONVIF-gebeurtenis</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>Deze gebeurtenis wordt niet ondersteund door het apparaat; mogelijk zijn de apparaatinstellingen gewijzigd.</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>Voer de naam in.</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>Het onderwerp is leeg.</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>Onbekende gegevens.</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>De gegevenswaarde is leeg, voer een geldige gegevenswaarde in.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Naam:</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>Onderwerp:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Gegevens:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Waarde:</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>Automatisch herhalen:</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>Gebeurtenismonitor wissen</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Tijd</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Bewerking</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>Onderwerp</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>Bronnen</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Gegevens</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>Gebeurtenissen niet meer volgen</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>Gebeurtenissen volgen</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Toevoegen</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>Personalisatie</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-mailadres:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Servernaam:</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>bijv. Vakantiehuis, Afdeling Personeelszaken</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Koppelen</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>Mijn videoserver</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Kan server niet aan account koppelen</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Fout bij netwerkverbinding</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Er bestaat geen account &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Er bestaat al een server met de naam &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>De server is aan uw account gekoppeld.</translation>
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
        <translation>Deze gebeurtenis wordt niet ondersteund door het apparaat; mogelijk zijn de apparaatinstellingen gewijzigd.</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>Onvoldoende rechten voor toegang tot het configuratiebestand.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>Het configuratiebestand %1 kan niet worden geopend: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>Het configuratiebestand %1 kan niet worden gelezen: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>Het configuratiebestand %1 is beschadigd en kon niet opzij worden gezet. Het is ongewijzigd gelaten; verplaats of herstel het en start het programma daarna opnieuw.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>Het configuratiebestand %1 kan niet worden gebruikt: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>Het configuratiebestand %1 is beschadigd op regel %2 en kan niet worden gebruikt. Het is bewaard als %3. De installatiewizard start zoals bij de eerste keer.</translation>
    </message>
</context>
<context>
    <name>RecordingPage</name>
    <message>
        <source>High</source>
        <translation>Hoog</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Gemiddeld</translation>
    </message>
    <message>
        <source>High+Medium</source>
        <translation>Hoog+Gemiddeld</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Laag</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>Hoog+Laag</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;Waarschuwing&lt;/b&gt;: het archief is uitgeschakeld. Er wordt geen video opgenomen.</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>uitgeschakeld</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>continu</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>bij detectie</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>volgens schema</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>opslag op apparaat</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>Uw huidige opnamemodus is &lt;b&gt;%1&lt;/b&gt;. U kunt deze wijzigen op de &lt;a href=tab.Recording&gt;pagina met opname-instellingen&lt;/a&gt;.</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>Weet u zeker dat u het archief &lt;b&gt;%1&lt;/b&gt; wilt verwijderen?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>Camera&apos;s van het archief &lt;b&gt;%1&lt;/b&gt; verplaatsen naar</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>De map &quot;%1&quot; verwijderen</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>verbinding geweigerd (%1): controleer het adres en de poort</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>geen antwoord op tijd (%1): controleer of de camera aan staat en bereikbaar is</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>geen antwoord na verbinden (%1): controleer de poort en het pad</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>gebruikersnaam of wachtwoord geweigerd (%1): controleer ze in de instellingen van de camera</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>geen stream op dat pad (%1): controleer het pad in het adres</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>camera onbereikbaar (%1): controleer het netwerk en het adres</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>verbinding gesloten door de camera (%1): controleer of die aan staat</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>DVR/NVR-instellingen</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Instellingen...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Verwijderen</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>Deze DVR/NVR gebruiken</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>Deze DVR/NVR niet gebruiken</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Deze camera gebruiken</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Deze camera niet gebruiken</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Voorbeeld...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>DVR/NVR toevoegen...</translation>
    </message>
    <message>
        <source>DVR/NVR</source>
        <translation>DVR/NVR</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>Weet u zeker dat u %1 en al zijn kanalen wilt verwijderen?</translation>
    </message>
    <message>
        <source>DVRs/NVRs</source>
        <translation>DVR&apos;s/NVR&apos;s</translation>
    </message>
</context>
<context>
    <name>RosterTreeIpcamCategory</name>
    <message>
        <source>Settings...</source>
        <translation>Instellingen...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Verwijderen</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Deze camera gebruiken</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Deze camera niet gebruiken</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Voorbeeld...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>IP-camera toevoegen...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>Weet u zeker dat u %1 wilt verwijderen?</translation>
    </message>
    <message>
        <source>IP cameras</source>
        <translation>IP-camera&apos;s</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - speelt niet af: %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Preview...</source>
        <translation>Voorbeeld...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Instellingen...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Deze camera gebruiken</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Deze camera niet gebruiken</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Verwijderen</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>Audio-ingang instellen</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>Niet ingesteld</translation>
    </message>
    <message>
        <source>Webcams</source>
        <translation>Webcams</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
    <message>
        <source>&amp;Show</source>
        <translation>&amp;Tonen</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>&amp;Instellingen...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>Installatie&amp;wizard...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>Over &amp;Koravel...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Over...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>A&amp;fsluiten</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>Controleren op &amp;updates...</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>&amp;Lokaal adres...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>&amp;Account...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Naar uw Koravel-account</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Foutopsporing</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>IP-camera toevoegen...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>DVR/NVR toevoegen...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>Apparaten zoeken...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Toevoegen</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>&amp;Verbergen</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Algemeen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Over...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Alle rechten voorbehouden.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>Kan %1 niet starten.</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>De instellingen konden niet naar %1 worden geschreven.</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>Server gestart.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to stop the service.</source>
        <translation>U hebt onvoldoende rechten om de service te stoppen.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>Kan %1 niet stoppen.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Let op:&lt;/b&gt; de videoserver blijft op de achtergrond actief nadat u de toepassing hebt afgesloten.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>De videoserver is actief. Wilt u deze stoppen voordat u afsluit?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>Videoserver stoppen en afsluiten</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>Afsluiten zonder de videoserver te stoppen</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>Videoserver actief laten en afsluiten</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>De service is gemarkeerd voor verwijdering. Start uw computer opnieuw op en start %1 daarna opnieuw.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>U hebt onvoldoende rechten om de service te starten.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>Het pad van het videoarchief is onjuist of de archiefmap is niet beschrijfbaar.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Een ander programma gebruikt de netwerkpoorten die nodig zijn voor lokaal bekijken.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Een firewall of antivirussoftware blokkeert %1.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>Meest waarschijnlijke oorzaak:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Meest waarschijnlijke oorzaken:</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>De limiet van het systeem voor threads is bereikt: de server kon er geen nieuwe starten.</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>Het archief &quot;%1&quot; neemt niets op: %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>Een ander programma gebruikt poort %1, die lokale weergave nodig heeft. Stop dat programma, of sluit Koravel Server af, stel een andere poort in als &quot;streamerPort&quot; in de sectie &quot;localView&quot; van %2 en start het opnieuw.</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>de sectie &quot;archive&quot;</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>het item van deze map in &quot;archives&quot;</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>de schijf van %1 is bijna vol: %2 vrij, minder dan de helft van de %3 die het archief vrij houdt voor het systeem.</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>Maak ruimte vrij op die schijf, of sluit Koravel Server af, verlaag &quot;criticalAvailDiskSpace&quot; (in MB) in %1 van %2 en start het opnieuw.</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>de schijf van %1 is vol: %2 van %3 vrij. Maak ruimte vrij op die schijf.</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Apparaten</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A camera that does not play, in the tray&apos;s tooltip and balloon: %1 its name, %2 why.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first cameras that do not play in the tray&apos;s tooltip: %1 how many more do not.</extracomment>
        <translation>... en nog %1</translation>
    </message>
</context>
<context>
    <name>ScheduleCanvas</name>
    <message>
        <source>Mon</source>
        <translation>ma</translation>
    </message>
    <message>
        <source>Tue</source>
        <translation>di</translation>
    </message>
    <message>
        <source>Wed</source>
        <translation>wo</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>do</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>vr</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>za</translation>
    </message>
    <message>
        <source>Sun</source>
        <translation>zo</translation>
    </message>
</context>
<context>
    <name>SchedulePage</name>
    <message>
        <source>Settings on this page take effect only when the recording mode is &lt;b&gt;by schedule&lt;/b&gt;.</source>
        <translation>De instellingen op deze pagina gelden alleen als de opnamemodus &lt;b&gt;volgens schema&lt;/b&gt; is.</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>Installatiewizard van %1</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>Om de configuratie van Koravel Server uit de cloud te herstellen,&lt;br/&gt;voert u het e-mailadres en wachtwoord van uw Koravel-account in.</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>Voer het e-mailadres en wachtwoord in van het Koravel-account waaruit de configuratie wordt gekopieerd.</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>De installatie stoppen?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>Kies een installatieoptie</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Uw Koravel-account</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Registreren bij Koravel</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>Sluit uw camera&apos;s aan</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Camera&apos;s</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>Archiefinstellingen</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>Installatie voltooid</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>Beschikbare configuraties</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>Configuratie hersteld</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>Van welk account kopiëren?</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>Configuratie gekopieerd</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ons geavanceerde computervisie-algoritme analyseert binnenkomende video en audio.&lt;br/&gt;Alle verdachte bewegingen en geluiden worden in het archief opgenomen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>Opname naar het archief inschakelen.</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Pad:</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 van 100 GB beschikbaar</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Opslagruimte:</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Geavanceerde instellingen...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;Voor meer betrouwbaarheid raden we aan de optie cloudarchief in te schakelen. U kunt dit na de installatie doen in uw Koravel-account.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Map kiezen</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>Wizardpagina</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Apparaten zoeken...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Er zijn geen apparaten gevonden. Probeer &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;opnieuw te zoeken&lt;/span&gt;&lt;/a&gt; of voeg handmatig een IP-camera of DVR/NVR toe.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Deze apparaten zijn automatisch gedetecteerd. Staat het apparaat dat u zoekt er niet tussen, voeg het dan handmatig toe.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Opnieuw zoeken</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>IP-camera toevoegen</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>DVR/NVR toevoegen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Instellingen</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Waarschuwing</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>U hebt geen camera&apos;s in de lijst geselecteerd. Weet u zeker dat u wilt doorgaan?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Camera&apos;s</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In de volgende stap zoekt Koravel naar beschikbare apparaten.&lt;br/&gt;Zorg dat al uw webcams, IP-camera&apos;s en DVR&apos;s/NVR&apos;s zijn aangesloten.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Kies een configuratie van Koravel Server uit de lijst.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Er zijn geen configuraties van Koravel Server om te herstellen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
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
        <translation>De server met de gekozen configuratie is verbonden met de cloud. Het herstellen van die configuratie kan fouten veroorzaken. Weet u zeker dat u wilt doorgaan?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>De archiefinstellingen in de gekozen configuratie zijn onjuist. Als u ze gebruikt, kan uw systeem instabiel worden. Wilt u doorgaan met een uitgeschakeld archief?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>Configuraties</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Netwerkfout.&lt;/p&gt;&lt;p&gt;Controleer uw netwerkverbinding.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Autorisatie...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Onjuist e-mailadres of wachtwoord.&lt;/p&gt;&lt;p&gt;Controleer uw toetsenbordindeling en Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Beschikbare configuraties van Koravel Server zoeken in de Koravel-cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Configuraties van Koravel Server konden niet worden geladen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-mailadres:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Wachtwoord:</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Er zijn geen configuraties van Koravel Server om te kopiëren.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>De bronserver en de doelserver zijn dezelfde</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Het lijkt erop dat u nog geen Koravel-account hebt.&lt;br/&gt;Voer uw e-mailadres en wachtwoord in om er een aan te maken. Het is trouwens gratis.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-mailadres:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Wachtwoord:</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>Wachtwoord opnieuw:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ik ga akkoord met de &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Servicevoorwaarden&lt;/span&gt;&lt;/a&gt; en het &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacybeleid&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>De wachtwoorden komen niet overeen.</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>Belangrijk:</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>Controleer of u uw e-mailadres juist hebt ingevoerd. Anders kunt u geen meldingen ontvangen en een deel van uw instellingen niet beheren. Doorgaan?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Kan geen Koravel-account aanmaken</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Fout bij netwerkverbinding</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Er bestaat al een account met de naam &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Kan server niet aan Koravel-account koppelen</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Uw Koravel-account wordt aangemaakt...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;Gefeliciteerd!&lt;/b&gt;&lt;br/&gt;Uw %1 is ingesteld en klaar voor gebruik.</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Aanmelden bij uw Koravel-account</translation>
    </message>
</context>
<context>
    <name>SetupWizardHeaderWidget</name>
    <message>
        <source>Step %1</source>
        <translation>Stap %1</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Stap %1 van %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>Nieuwe configuratie</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>Een nieuwe server maken, camera&apos;s zoeken en het archief configureren.</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>Configuratie herstellen</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>Een bestaande configuratie van een eerder geconfigureerde server gebruiken.</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>Configuratie kopiëren</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>Snel een nieuwe configuratie maken op basis van een bestaande.</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Fout bij netwerkverbinding</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Er bestaat geen account &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Er bestaat al een server met de naam &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Voer het e-mailadres in dat bij uw Koravel-account hoort.&lt;/p&gt;&lt;p&gt;Als u zich nog niet hebt geregistreerd, wordt er automatisch een Koravel-account aangemaakt.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-mailadres:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Thuis</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Kantoor</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Winkel</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>Bouwplaats</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>Speelkamer</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>Woonkamer</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>Keuken</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>Slaapkamer</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Straat</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>Huisdierplek</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>Cameralocatie</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Locatie:</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>Gebruiken zonder account</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>Alleen op deze computer bekijken en opnemen; spelers bereiken de server op zijn lokale adres (Help, Lokaal adres...)</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Kan server niet aan account koppelen</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>Server wordt aan uw Koravel-account gekoppeld...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Klik op Voltooien om de configuratie toe te passen.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>Met onze cloudvideobewakingsdienst</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>hebt u via internet overal toegang tot uw camera&apos;s en opnamen.</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>Eenvoudige</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>installatie</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>Meldingen bij </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>beweging en geluid</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Opnemen</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>in de cloud</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Overal</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>kijken</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>Kan geen video-opname starten van deze webcam:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>Kan geen video-opname starten van deze webcams:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Sluit andere programma&apos;s die uw webcams mogelijk gebruiken, of installeer software waarmee meerdere toepassingen een webcam kunnen delen (bijv. &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</translation>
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
        <translation>&quot;%1&quot; heeft geen schema, zoals rtsp:// of http://.</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>De poort &quot;%1&quot; is geen getal van 1 tot 65535.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>&quot;%1&quot; is geen geldige URL: %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>Substreams bewerken</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>Substreams</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>De URL van &quot;%1&quot; kan niet worden gebruikt. %2</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>Stream-URL&apos;s synchroon bewerken</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>Stream-URL&apos;s onafhankelijk bewerken</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Gestopt</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Wordt gestart</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>Gestart | Verbonden met de cloud</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>Gestart | Geen cloudverbinding</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Wordt gestopt</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(niet gekoppeld aan Koravel)&lt;/i&gt;</translation>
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
        <translation>Geluidsdetectie inschakelen</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Activeringsdrempel&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>Bewegingsdetectie inschakelen</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>Softwarematige bewegingsdetector gebruiken</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Gebeurtenissen</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Gevoeligheid&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Gebieden uitgesloten van bewegingsdetectie&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>Alle gebieden verwijderen</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>PTZ inschakelen</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>URL bewerken</translation>
    </message>
</context>
<context>
    <name>Ui::PtzWidget</name>
    <message>
        <source>Zoom in</source>
        <translation>Inzoomen</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Uitzoomen</translation>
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
        <translation>Pictogram</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archief</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Modus&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Uitgeschakeld</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Geen video van deze camera opnemen&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continu</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continu video van deze camera opnemen&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>Bij detectie</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Video opnemen wanneer de &lt;a href=&quot;tab.MotionDetector&quot;&gt;bewegings&lt;/a&gt;- en/of &lt;a href=&quot;tab.AudioDetector&quot;&gt;geluids&lt;/a&gt;detector wordt geactiveerd&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>Volgens schema</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Opname-instellingen volgens &lt;a href=&quot;tab.Schedule&quot;&gt;schema&lt;/a&gt; instellen&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>Schema-instellingen</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>Opslag op apparaat</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Het lokale archief van het apparaat gebruiken (bijv. SD-kaart)&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Instellingen&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>Opnamekwaliteit:</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>Archief:</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>Tijdzonecorrectie archief</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>Probeer deze optie als de tijd in het archief niet klopt.</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>Bij detectie</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continu</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Opname uitschakelen</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Bewerken...</translation>
    </message>
</context>
<context>
    <name>Ui::ScheduleSetupDialog</name>
    <message>
        <source>Scheduled recording settings</source>
        <translation>Instellingen geplande opname</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 uur</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 minuten</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 minuten</translation>
    </message>
    <message>
        <source>Detector triggered</source>
        <translation>Bij detectie</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>Opname bij bewegingsdetectie</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continu</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>Continue opname</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>Camera uitschakelen</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Opname uitschakelen</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>Gebeurtenis zoeken...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Toevoegen</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>ONVIF-gebeurtenis toevoegen</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Herstellen</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>Ingestelde filters herstellen</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Configuratie bijwerken</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>Configuratie van ONVIF-apparaat bijwerken</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>Pictogram</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Tekst</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Er is geen informatie over updates beschikbaar.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 is up-to-date.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Er is een nieuwe versie van %1 beschikbaar (%2).&lt;br/&gt;U kunt deze downloaden van &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>de updateserver %1 is niet bereikbaar. Controleer de netwerkverbinding en de proxy in Instellingen en probeer het opnieuw.</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>de updateserver %1 gaf geen bruikbaar antwoord. Probeer het later opnieuw.</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>Checking for updates...</source>
        <translation>Controleren op updates...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Het controleren op updates is mislukt: %1&lt;/p&gt;</translation>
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
        <translation>codec:</translation>
    </message>
    <message>
        <source>resolution:</source>
        <translation>resolutie:</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>Geen audio</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>sampleformaat:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>samplefrequentie:</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>kanalen:</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>Een andere videocodec dan %1 kan de processor zwaarder belasten.</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Apparaatinformatie ophalen...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;Geen&gt;</translation>
    </message>
</context>
</TS>
