<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Avvia</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>&amp;Avvio in corso</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Arresta</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>&amp;Arresto in corso</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>Fotogramma</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Nucleo</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>Limite FPS (0 = illimitato):</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>Flusso:</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>Larghezza min. fotogramma in ingresso:</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>Altezza min. fotogramma in ingresso:</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>Limite larghezza di riduzione:</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>Conta FPS:</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>Periodo di report FPS:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Bassa</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automatico</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceBestShot</name>
    <message>
        <source>Form</source>
        <translation>Modulo</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>Miglior scatto del volto</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Cartella di output:</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Percorso dati Photomaker:</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>Max. file:</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>Max. fotogrammi senza rilevamento:</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>Fattore di scala min. del volto:</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>Fattore di scala max. del volto:</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>Confidenza min. del rilevatore:</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>Soglia max. di rotazione:</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>Soglia min. di punteggio del miglior scatto:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Scegli cartella</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>Modulo</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>Volti</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Cartella di output:</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>I dati di output del modulo, come le immagini dei volti rilevati, verranno salvati in questa cartella</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>Confronto automatico locale dei volti</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>Database in memoria:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Posizione:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Limite di tempo:</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>Limite di corrispondenze:</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>Soglia di corrispondenza:</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>Immagini dei volti rilevati</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>Salva le immagini dei volti rilevati nella cartella di output</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>Salva immagini</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>All&apos;avvio elimina le immagini dei volti salvate nella cartella di output</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>Cancella immagini all&apos;avvio</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>Riconoscimento facciale</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>Sesso, età ed etnia</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>Rileva dati demografici</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>Felicità, tristezza, rabbia, sorpresa, ecc.</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>Rileva emozioni</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>Cappello, occhiali, tipo di barba e baffi</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>Rileva attributi del volto</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>Tracciamento dei volti</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>Criterio eventi di rilevamento volti:</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>Ritardo max. del report di inizio tracciamento:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Solo per i criteri &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Report di inizio rapido&amp;quot;&lt;/span&gt; e &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Report periodico&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>Periodo di report del tracciamento:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Solo per il criterio &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Report periodico&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>Dimensione dei volti rilevati (percentuale di larghezza e altezza del fotogramma)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>Minimo:</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>I volti con larghezza inferiore a questo valore non verranno rilevati</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>I volti con altezza inferiore a questo valore non verranno rilevati</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Massimo:</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>I volti con larghezza superiore a questo valore non verranno rilevati</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>I volti con altezza superiore a questo valore non verranno rilevati</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>Usa il filtraggio per ridurre i falsi rilevamenti</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>Filtraggio dei falsi rilevamenti</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>Soglia di confidenza:</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>Un valore più alto comporta meno falsi rilevamenti, ma anche meno rilevamenti reali</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>Ripristina le impostazioni predefinite</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>Attendi la fine del tracciamento</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>Genera un evento di rilevamento per ogni volto rilevato quando il volto è uscito dal fotogramma. Il miglior scatto viene scelto tra tutti quelli del volto durante il tracciamento.</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>Report di inizio rapido</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>Genera due eventi per volto: uno all&apos;inizio del tracciamento (non oltre il ritardo max. del report di inizio tracciamento) e uno dopo che il volto rilevato è uscito dal fotogramma.</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>Report periodico</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>Genera più eventi per volto. Il primo viene generato all&apos;inizio del tracciamento, i successivi quando si trova un nuovo miglior scatto, non prima del periodo di report del tracciamento.</translation>
    </message>
    <message>
        <source>d</source>
        <translation>g</translation>
    </message>
    <message>
        <source>h</source>
        <translation>h</translation>
    </message>
    <message>
        <source>m</source>
        <translation>min</translation>
    </message>
    <message>
        <source>s</source>
        <translation>s</translation>
    </message>
    <message>
        <source>&lt;i&gt;%1&lt;/i&gt; package is not installed</source>
        <translation>Il pacchetto &lt;i&gt;%1&lt;/i&gt; non è installato</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>Modulo non disponibile</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Scegli cartella</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>Modulo</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>Salvataggio fotogrammi</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Cartella di output:</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Attivato</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>Prefisso file:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Scegli cartella</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>Modulo</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>Moduli di analisi</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>Modulo</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Globale</translation>
    </message>
</context>
<context>
    <name>AnalyticsTampering</name>
    <message>
        <source>Form</source>
        <translation>Modulo</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>Manomissione</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>Usa rilevatore di accecamento totale</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>Usa rilevatore di accecamento parziale</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>Usa rilevatore di sfocatura</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>Sensibilità accecamento totale:</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>Sensibilità accecamento parziale:</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>Sensibilità sfocatura:</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>Periodo di report degli eventi (in millisecondi):</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>Fotogramma</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzate</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>Emozioni: rileva solo la felicità (volti sorridenti)</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>Algoritmo di rilevamento del tracciamento</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>Algoritmo di rilevamento dei punti</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>Periodo di rilevamento del tracciamento</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>Impostazioni dell&apos;archivio</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nome:</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>Usa archivio</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Percorso:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Spazio di archiviazione:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 GB disponibili su 100</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>Imposta come predefinito</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>Usa l&apos;archivio &quot;%1&quot; come predefinito</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>Impostazioni dell&apos;archivio [predefinito]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>Non è stato indicato il nome dell&apos;archivio.</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>Percorso dell&apos;archivio locale non valido</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>La cartella &quot;%1&quot; è già usata per l&apos;archivio &lt;b&gt;%2&lt;/b&gt;. Scegliere un&apos;altra cartella.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Scegli cartella</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>Percorso dell&apos;archivio errato</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Cartella dell&apos;archivio non leggibile</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Cartella dell&apos;archivio non scrivibile</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>La cartella %1 non esiste</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 non è una cartella</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>Impossibile leggere lo spazio libero di %1</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>%1 disponibili su %2</translation>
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
        <translation>Impostare &quot;Spazio di archiviazione&quot; a %1 o meno, oppure scegliere una cartella su un disco più grande.</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>Scegliere una cartella su un disco con più spazio libero, oppure liberare spazio su questo disco.</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>Scegliere una cartella esistente che Koravel Server possa leggere e scrivere.</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>Applicare comunque queste impostazioni?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>Lo spazio di archiviazione dell&apos;archivio, %1, non entra nei %2 disponibili sul disco di %3 (%4 in tutto), di cui il server tiene liberi %5.</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>Bassa</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>Media</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>Soglia di attivazione</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>Finestra di anteprima</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Impostazioni...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualità:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Chiudi</translation>
    </message>
    <message>
        <source>High</source>
        <comment>stream quality</comment>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>stream quality</comment>
        <translation>Media</translation>
    </message>
    <message>
        <source>Low</source>
        <comment>stream quality</comment>
        <translation>Bassa</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>Anteprima</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>Video non disponibile</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>Video non disponibile: %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>Informazioni sul dispositivo</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Dispositivo</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>Produttore</translation>
    </message>
    <message>
        <source>Model description</source>
        <translation>Descrizione del modello</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>Nome del modello</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Numero di serie</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>URL di configurazione</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device discovery</source>
        <translation>Rilevamento dispositivi</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>Aggiorna l&apos;elenco dei dispositivi</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Dispositivo</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descrizione</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Aggiungi...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>Vai alla pagina di configurazione</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>Aggiornamento dell&apos;elenco dei dispositivi...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Impostazioni...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>Dispositivo sconosciuto</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Dispositivi trovati</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Camera settings</source>
        <translation>Impostazioni della telecamera</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nome:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Generale</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Registrazione</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>Rilevatore di movimento</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>Rilevatore audio</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Programmazione</translation>
    </message>
    <message>
        <source>PTZ</source>
        <translation>PTZ</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analisi video</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Non usare questa telecamera</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usa questa telecamera</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>I campi evidenziati in &lt;span style=&quot;background-color: #ff8888;&quot;&gt;rosso&lt;/span&gt; non possono essere vuoti.</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>Anche un altro dispositivo si chiama &quot;%1&quot;: l&apos;elenco dei dispositivi e gli indirizzi locali mostreranno entrambi con quel nome.</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Produttore e modello&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>Produttore:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modello:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Canali:</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Rete&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Anteprima</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Modifica URL</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nome utente:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Aggiorna configurazione</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Audio&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>Usa sorgente audio:</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Anteprima...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>Impostazioni avanzate</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>Usa flusso di anteprima</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Canale:</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>Usa una porta non standard per ricevere video e audio:</translation>
    </message>
    <message>
        <source>RTSP transport:</source>
        <translation>Trasporto RTSP:</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automatico</translation>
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
        <translation>Telecamera %1</translation>
    </message>
    <message>
        <source>Edit URL...</source>
        <translation>Modifica URL...</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>Copia URL</translation>
    </message>
    <message>
        <source>Open in browser...</source>
        <translation>Apri nel browser...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;Altro produttore&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>Porta HTTP:</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>Usa HTTPS</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>Il dispositivo supporta il protocollo %1.
Aggiornare la configurazione per accedere alle funzioni avanzate del dispositivo.</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>Microfono integrato (se presente)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;Predefinito&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>La nuova configurazione ha meno canali disponibili della precedente. Applicare davvero la nuova configurazione?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Nome utente o password errati</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>Il dispositivo non supporta ONVIF o le sue impostazioni non sono corrette.
Controllare le impostazioni del dispositivo e riprovare.</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>Usa la GPU per la transcodifica video</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;La transcodifica GPU non è configurata.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;La configurazione hardware non è supportata.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;La transcodifica GPU è configurata.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Aggiorna configurazione</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>Verifica delle capacità hardware...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>Si è verificato un errore durante la configurazione della transcodifica GPU.</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>Video in diretta di &quot;%1&quot; (FLV): %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>Anteprima di &quot;%1&quot; (JPEG): %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Indirizzo locale</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>La visualizzazione locale è disattivata: i lettori non possono raggiungere le telecamere di questo server via HTTP. L&apos;opzione &quot;Usa senza account&quot; della procedura guidata la attiva.</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>I lettori di questo computer (ffplay, mpv, VLC) aprono questi indirizzi mentre il server è in esecuzione. Il token che contengono è la password della visualizzazione locale: non condividerlo.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copia</translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation>Indirizzi</translation>
    </message>
</context>
<context>
    <name>LocalArchiveManager</name>
    <message>
        <source>Local archive manager</source>
        <translation>Gestione archivi locali</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Aggiungi...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Elimina</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>Si è verificato un errore durante l&apos;eliminazione di &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>Percorso dell&apos;archivio errato</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Cartella dell&apos;archivio non leggibile</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Cartella dell&apos;archivio non scrivibile</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Percorso</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Dimensione</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>Archivio locale %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>L&apos;archivio &lt;b&gt;%1&lt;/b&gt; è usato da telecamere e non esiste un altro archivio in cui spostarle.</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 GB, cartella creata al clic su «Fine»</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>Archivi locali</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>Salva gli eventi in un database locale (ad es. rilevamenti di volti)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>Usa archiviazione locale</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>Percorso del database:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Limite di tempo:</translation>
    </message>
    <message>
        <source>d</source>
        <translation>g</translation>
    </message>
    <message>
        <source>h</source>
        <translation>h</translation>
    </message>
    <message>
        <source>m</source>
        <translation>min</translation>
    </message>
    <message>
        <source>s</source>
        <translation>s</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Scegli cartella</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Generale</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Personalizzazione</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>Collega il server a un altro account Koravel...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>Non hai un account Koravel?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archivio</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Percorso:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Spazio di archiviazione:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 GB disponibili su 100</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Impostazioni avanzate...</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Lingua:</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>Avvia Koravel Server all&apos;avvio del sistema</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Avvisa quando sono disponibili aggiornamenti</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>Rimuovi l&apos;icona dall&apos;area di notifica</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>Visualizzazione locale</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>Reimposta password</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>Impostazioni di rete</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>Porta di streaming:</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Ripristina predefinito</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzate</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation>Proxy HTTP</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Porta:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nome utente:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Impostazioni di registrazione delle webcam</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Risoluzione:</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>Formato video:</translation>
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
        <translation>Frequenza fotogrammi:</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>Attiva la crittografia dei dati trasmessi via Internet</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>Il collegamento con il cloud è sempre crittografato</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>Attiva l&apos;assistenza remota</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>Eventi locali</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analisi video</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>Analisi video [legacy]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>Registro del rilevamento di movimento (beta)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Consente di cercare i video con movimento in una determinata area del fotogramma.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>Dimensione del registro:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Le impostazioni di questa pagina sono disponibili solo se la registrazione nell&apos;archivio è attivata.&lt;br /&gt;È possibile attivarla nella &lt;a href=tab.General&gt;pagina delle impostazioni generali&lt;/a&gt;.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>Avvia %1 all&apos;avvio del sistema</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Bassa</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0,5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>Creane uno.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;Questo server non è collegato a nessun account.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>Collega il server al mio account...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Questo server è collegato a &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;con il nome &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>Collega il server a un altro account...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>Imposta password...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Cambia password...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Nuova password</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>Nota: modificare queste impostazioni solo se si sa esattamente cosa si sta facendo.</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>Nota: è stata selezionata l&apos;opzione «Rimuovi l&apos;icona dall&apos;area di notifica». Il programma non comparirà nell&apos;area di notifica, la finestra principale sarà nascosta all&apos;avvio e non verrà mostrato alcun messaggio. Avviare di nuovo l&apos;applicazione per mostrare la finestra principale.</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>Riavvio necessario</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>La modifica avrà effetto dopo il riavvio di %1.</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>Archivio locale</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Scegli cartella</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>Bassa</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>sensitivity</comment>
        <translation>Media</translation>
    </message>
    <message>
        <source>High</source>
        <comment>sensitivity</comment>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Sensibilità</translation>
    </message>
</context>
<context>
    <name>OnvifCustomEventsDialog</name>
    <message>
        <source>Events</source>
        <translation>Eventi</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Rimuovi</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Impostazioni...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Disattiva</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Attiva</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>Nome dell&apos;argomento dell&apos;evento errato, scegliere un evento valido.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>Cancellare davvero la configurazione attuale e ripristinare quella predefinita?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>Rimuovere davvero l&apos;evento
&quot;%1&quot;?</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>Eventi ONVIF aggiornati correttamente</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>Il servizio ONVIF non è disponibile o le impostazioni del dispositivo non sono corrette.</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>Impostazioni eventi ONVIF</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>Questo evento non è supportato dal dispositivo; le impostazioni del dispositivo potrebbero essere cambiate.</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>Inserire il nome.</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>L&apos;argomento è vuoto.</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>Dati sconosciuti.</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>Il valore dei dati è vuoto, inserire un valore valido.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nome:</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>Argomento:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Tipo:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Dati:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Valore:</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>Ripetizione automatica:</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>Svuota il monitor eventi</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Ora</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operazione</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>Argomento</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>Sorgenti</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Dati</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>Interrompi il monitoraggio eventi</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>Avvia il monitoraggio eventi</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Aggiungi</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>Personalizzazione</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Indirizzo e-mail:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Nome del server:</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>ad es. Casa al mare, Ufficio del personale</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Collega</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>Il mio server video</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Impossibile collegare il server all&apos;account</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Errore di connessione di rete</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>L&apos;account &lt;b&gt;%1&lt;/b&gt; non esiste</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Esiste già un server denominato &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>Il server è stato collegato correttamente al tuo account.</translation>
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
        <translation>Questo evento non è supportato dal dispositivo; le impostazioni del dispositivo potrebbero essere cambiate.</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>Permessi insufficienti per accedere al file di configurazione.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>Impossibile aprire il file di configurazione %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>Impossibile leggere il file di configurazione %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>Il file di configurazione %1 è danneggiato e non è stato possibile spostarlo. È stato lasciato com&apos;è; spostarlo o ripararlo, quindi riavviare il programma.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>Impossibile usare il file di configurazione %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>Il file di configurazione %1 è danneggiato alla riga %2 e non può essere usato. È stato conservato come %3. La configurazione guidata si avvia come al primo avvio.</translation>
    </message>
</context>
<context>
    <name>RecordingPage</name>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>High+Medium</source>
        <translation>Alta+Media</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Bassa</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>Alta+Bassa</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;Attenzione&lt;/b&gt;: l&apos;archivio è disattivato. Il video non verrà registrato.</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>disattivato</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>continua</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>su rilevamento</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>programmata</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>archiviazione a bordo camera</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>La modalità di registrazione attuale è &lt;b&gt;%1&lt;/b&gt;. È possibile cambiarla nella &lt;a href=tab.Recording&gt;pagina delle impostazioni di registrazione&lt;/a&gt;.</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>Eliminare davvero l&apos;archivio &lt;b&gt;%1&lt;/b&gt;?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>Sposta le telecamere dall&apos;archivio &lt;b&gt;%1&lt;/b&gt; a</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>Elimina la cartella &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>connessione rifiutata (%1): controllare indirizzo e porta</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>nessuna risposta in tempo (%1): controllare che la telecamera sia accesa e raggiungibile</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>nessuna risposta dopo la connessione (%1): controllare porta e percorso</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>nome utente o password rifiutati (%1): controllarli nelle impostazioni della telecamera</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>nessun flusso a quel percorso (%1): controllare il percorso nell&apos;indirizzo</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>telecamera irraggiungibile (%1): controllare la rete e l&apos;indirizzo</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>connessione chiusa dalla telecamera (%1): controllare che sia accesa</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>Impostazioni del DVR/NVR</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Impostazioni...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Rimuovi</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>Usa questo DVR/NVR</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>Non usare questo DVR/NVR</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usa questa telecamera</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Non usare questa telecamera</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Anteprima...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Aggiungi DVR/NVR...</translation>
    </message>
    <message>
        <source>DVR/NVR</source>
        <translation>DVR/NVR</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>Rimuovere davvero %1 e tutti i suoi canali?</translation>
    </message>
    <message>
        <source>DVRs/NVRs</source>
        <translation>DVR/NVR</translation>
    </message>
</context>
<context>
    <name>RosterTreeIpcamCategory</name>
    <message>
        <source>Settings...</source>
        <translation>Impostazioni...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Rimuovi</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usa questa telecamera</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Non usare questa telecamera</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Anteprima...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Aggiungi telecamera IP...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>Rimuovere davvero %1?</translation>
    </message>
    <message>
        <source>IP cameras</source>
        <translation>Telecamere IP</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - non trasmette: %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Preview...</source>
        <translation>Anteprima...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Impostazioni...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usa questa telecamera</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Non usare questa telecamera</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Rimuovi</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>Imposta ingresso audio</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>Non configurato</translation>
    </message>
    <message>
        <source>Webcams</source>
        <translation>Webcam</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
    <message>
        <source>&amp;Show</source>
        <translation>&amp;Mostra</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Avvia</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>&amp;Impostazioni...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>Procedura &amp;guidata...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>Informazioni su &amp;Koravel...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Informazioni...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Esci</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>Verifica a&amp;ggiornamenti...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>A&amp;ccount...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Vai al tuo account Koravel</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Aggiungi telecamera IP...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Aggiungi DVR/NVR...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>Cerca dispositivi...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Aggiungi dispositivo</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>&amp;Nascondi</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Generale</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aiuto</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Informazioni...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Tutti i diritti riservati.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>Impossibile avviare %1.</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>Impossibile scrivere le impostazioni in %1.</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>Server avviato.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to stop the service.</source>
        <translation>Non si dispone dei privilegi necessari per arrestare il servizio.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>Impossibile arrestare %1.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Nota:&lt;/b&gt; il server video continuerà a funzionare in background dopo l&apos;uscita dall&apos;applicazione.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>Il server video è in esecuzione. Arrestarlo prima di uscire?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>Arresta il server video ed esci</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>Esci senza arrestare il server video</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>Lascia in esecuzione il server video ed esci</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>Il servizio è contrassegnato per l&apos;eliminazione. Riavviare il computer e avviare di nuovo %1.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>Non si dispone dei privilegi necessari per avviare il servizio.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>Il percorso dell&apos;archivio video è errato o la cartella dell&apos;archivio non è scrivibile.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Un altro programma usa le porte di rete necessarie alla visualizzazione locale.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Un firewall o un antivirus sta bloccando %1.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>Causa più probabile:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Cause più probabili:</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>Indirizzo &amp;locale...</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>È stato raggiunto il limite di thread del sistema: il server non ha potuto avviarne un altro.</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>L&apos;archivio &quot;%1&quot; non registra nulla: %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>Un altro programma sta usando la porta %1, necessaria alla visualizzazione locale. Chiudi quel programma, oppure esci da Koravel Server, imposta un&apos;altra porta come &quot;streamerPort&quot; nella sezione &quot;localView&quot; di %2 e riavvialo.</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>la sezione &quot;archive&quot;</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>la voce di questa cartella in &quot;archives&quot;</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>il disco di %1 è quasi pieno: %2 liberi, meno della metà dei %3 che l&apos;archivio lascia liberi per il sistema.</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>Liberare spazio su quel disco, oppure uscire da Koravel Server, ridurre &quot;criticalAvailDiskSpace&quot; (in MB) in %1 di %2 e riavviarlo.</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>il disco di %1 è pieno: %2 liberi su %3. Liberare spazio su quel disco.</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Dispositivi</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A camera that does not play, in the tray&apos;s tooltip and balloon: %1 its name, %2 why.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first cameras that do not play in the tray&apos;s tooltip: %1 how many more do not.</extracomment>
        <translation>... e altre %1</translation>
    </message>
</context>
<context>
    <name>ScheduleCanvas</name>
    <message>
        <source>Mon</source>
        <translation>Lun</translation>
    </message>
    <message>
        <source>Tue</source>
        <translation>Mar</translation>
    </message>
    <message>
        <source>Wed</source>
        <translation>Mer</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>Gio</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>Ven</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>Sab</translation>
    </message>
    <message>
        <source>Sun</source>
        <translation>Dom</translation>
    </message>
</context>
<context>
    <name>SchedulePage</name>
    <message>
        <source>Settings on this page take effect only when the recording mode is &lt;b&gt;by schedule&lt;/b&gt;.</source>
        <translation>Le impostazioni di questa pagina hanno effetto solo con la modalità di registrazione &lt;b&gt;programmata&lt;/b&gt;.</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>Procedura guidata di %1</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>Per ripristinare la configurazione di Koravel Server dal cloud,&lt;br/&gt;inserire l&apos;indirizzo e-mail e la password dell&apos;account Koravel.</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>Inserire l&apos;indirizzo e-mail e la password dell&apos;account Koravel da cui verrà copiata la configurazione.</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>Interrompere la configurazione?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>Scegli un&apos;opzione di configurazione</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Il tuo account Koravel</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Registrati a Koravel</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>Collega le tue telecamere</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Telecamere</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>Impostazioni dell&apos;archivio</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>Installazione completata</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>Configurazioni disponibili</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>Configurazione ripristinata</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>Da quale account copiare?</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>Configurazione copiata</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Il nostro avanzato algoritmo di visione artificiale analizza video e audio in ingresso.&lt;br/&gt;Tutti i movimenti e i rumori sospetti verranno registrati nell&apos;archivio.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>Attiva la registrazione nell&apos;archivio.</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Percorso:</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 GB disponibili su 100</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Spazio di archiviazione:</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Impostazioni avanzate...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;Per una maggiore affidabilità consigliamo di attivare l&apos;opzione di archivio cloud. È possibile farlo nell&apos;account Koravel al termine dell&apos;installazione.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Scegli cartella</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>Pagina della procedura guidata</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Ricerca dei dispositivi...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nessun dispositivo trovato. &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Ripetere la ricerca&lt;/span&gt;&lt;/a&gt; o aggiungere manualmente una telecamera IP o un DVR/NVR.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Questi dispositivi sono stati rilevati automaticamente. Se il dispositivo desiderato non è in elenco, aggiungerlo manualmente.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Cerca di nuovo</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>Aggiungi telecamera IP</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>Aggiungi DVR/NVR</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Attenzione</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>Non è stata selezionata alcuna telecamera dall&apos;elenco. Continuare comunque?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Telecamere</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nel passaggio successivo Koravel cercherà i dispositivi disponibili.&lt;br/&gt;Assicurarsi che tutte le webcam, le telecamere IP e i DVR/NVR siano collegati.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Scegliere una configurazione di Koravel Server dall&apos;elenco.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Non ci sono configurazioni di Koravel Server da ripristinare.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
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
        <translation>Il server con la configurazione selezionata è connesso al cloud. Ripristinare tale configurazione può causare errori. Continuare comunque?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>Le impostazioni dell&apos;archivio della configurazione selezionata non sono corrette. Usarle potrebbe rendere instabile il sistema. Continuare con l&apos;archivio disattivato?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>Configurazioni</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Errore di rete.&lt;/p&gt;&lt;p&gt;Controllare la connessione di rete.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Autenticazione...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Indirizzo e-mail o password errati.&lt;/p&gt;&lt;p&gt;Controllare il layout della tastiera e il tasto BLOC MAIUSC.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ricerca delle configurazioni di Koravel Server disponibili nel cloud Koravel...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Impossibile caricare le configurazioni di Koravel Server.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Indirizzo e-mail:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Non ci sono configurazioni di Koravel Server da copiare.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>Il server di origine e quello di destinazione coincidono</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Sembra che tu non abbia ancora creato un account Koravel.&lt;br/&gt;Inserisci indirizzo e-mail e password per crearne uno. È gratuito.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Indirizzo e-mail:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>Ripeti password:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Accetto i &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Termini di servizio&lt;/span&gt;&lt;/a&gt; e l&apos;&lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Informativa sulla privacy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>Le password non coincidono.</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>Importante:</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>Verificare di aver inserito correttamente l&apos;indirizzo e-mail. In caso contrario non sarà possibile ricevere notifiche né gestire parte delle impostazioni. Continuare?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Impossibile creare l&apos;account Koravel</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Errore di connessione di rete</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Esiste già un account con il nome &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Impossibile collegare il server all&apos;account Koravel</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Creazione del tuo account Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;Congratulazioni!&lt;/b&gt;&lt;br/&gt;%1 è configurato e pronto all&apos;uso.</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Accedi al tuo account Koravel</translation>
    </message>
</context>
<context>
    <name>SetupWizardHeaderWidget</name>
    <message>
        <source>Step %1</source>
        <translation>Passo %1</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Passo %1 di %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>Nuova configurazione</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>Crea un nuovo server, cerca le telecamere e configura l&apos;archivio.</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>Ripristina configurazione</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>Usa la configurazione esistente di un server configurato in precedenza.</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>Copia configurazione</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>Crea rapidamente una nuova configurazione partendo da una esistente.</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Errore di connessione di rete</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>L&apos;account &lt;b&gt;%1&lt;/b&gt; non esiste</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Esiste già un server denominato &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Inserire l&apos;indirizzo e-mail associato all&apos;account Koravel.&lt;/p&gt;&lt;p&gt;Se non si è ancora registrati, verrà creato automaticamente un account Koravel.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Indirizzo e-mail:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Casa</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Ufficio</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Negozio</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>Cantiere</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>Stanza dei giochi</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>Soggiorno</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>Cucina</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>Camera da letto</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Strada</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>Area animali</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>Posizione della telecamera</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Posizione:</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Impossibile collegare il server all&apos;account</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>Usa senza account</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>Guarda e registra solo su questo computer; i lettori raggiungono il server al suo indirizzo locale (Aiuto, Indirizzo locale...)</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>Collegamento del server al tuo account Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Fare clic su «Fine» per applicare la configurazione.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>Puoi usare il nostro servizio di videosorveglianza cloud</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>per accedere a telecamere e registrazioni via Internet ovunque ti trovi.</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>Installazione</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>semplice</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>Notifiche di movimento </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>e suono</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Registrazione</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>nel cloud</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Guarda</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>ovunque</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>Impossibile avviare l&apos;acquisizione video da questa webcam:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>Impossibile avviare l&apos;acquisizione video da queste webcam:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Chiudere gli altri programmi che potrebbero usare le webcam, oppure installare un software che consenta a più applicazioni di condividere una webcam (ad es. &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</translation>
    </message>
</context>
<context>
    <name>StringRequestDialog</name>
    <message>
        <source>Substreams</source>
        <translation>Flussi secondari</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no scheme, such as rtsp:// or http://.</source>
        <translation>&quot;%1&quot; non ha uno schema, come rtsp:// o http://.</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>La porta &quot;%1&quot; non è un numero da 1 a 65535.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>&quot;%1&quot; non è un URL valido: %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>Editor dei flussi secondari</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>Flussi secondari</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>Modifica sincronizzata degli URL dei flussi</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>Modifica indipendente degli URL dei flussi</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>L&apos;URL di &quot;%1&quot; non può essere usato. %2</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Arrestato</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Avvio in corso</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>Avviato | Connesso al cloud</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>Avviato | Nessuna connessione al cloud</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Arresto in corso</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(non collegato a Koravel)&lt;/i&gt;</translation>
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
        <translation>Attiva il rilevamento audio</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Soglia di attivazione&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>Attiva il rilevamento di movimento</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>Usa il rilevatore di movimento software</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Eventi</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Sensibilità&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Aree escluse dal rilevamento di movimento&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>Rimuovi tutte le aree</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>Attiva PTZ</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Modifica URL</translation>
    </message>
</context>
<context>
    <name>Ui::PtzWidget</name>
    <message>
        <source>Zoom in</source>
        <translation>Ingrandisci</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Riduci</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>Pattugliamento</translation>
    </message>
</context>
<context>
    <name>Ui::RecordingPage</name>
    <message>
        <source>Icon</source>
        <translation>Icona</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archivio</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Modalità&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Disattivato</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Non registrare video da questa telecamera&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Registra in modo continuo il video da questa telecamera&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>Su rilevamento</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Registra video quando si attiva il rilevatore di &lt;a href=&quot;tab.MotionDetector&quot;&gt;movimento&lt;/a&gt; e/o &lt;a href=&quot;tab.AudioDetector&quot;&gt;audio&lt;/a&gt;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>Programmata</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Configura la registrazione secondo una &lt;a href=&quot;tab.Schedule&quot;&gt;programmazione&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>Impostazioni della programmazione</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>Archiviazione a bordo camera</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Usa l&apos;archivio locale del dispositivo (ad es. scheda SD)&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Impostazioni&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>Qualità di registrazione:</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>Archivio:</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>Correzione del fuso orario dell&apos;archivio</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>Provare questa opzione in caso di problemi con l&apos;ora dell&apos;archivio.</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>Su rilevamento</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Disattiva registrazione</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Modifica...</translation>
    </message>
</context>
<context>
    <name>Ui::ScheduleSetupDialog</name>
    <message>
        <source>Scheduled recording settings</source>
        <translation>Impostazioni di registrazione programmata</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 ora</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 minuti</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 minuti</translation>
    </message>
    <message>
        <source>Detector triggered</source>
        <translation>Su rilevamento</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>Registrazione su rilevamento di movimento</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>Registrazione continua</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>Spegni la telecamera</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Disattiva registrazione</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>Cerca evento...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Aggiungi</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>Aggiungi evento ONVIF</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reimposta</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>Reimposta i filtri configurati</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Aggiorna configurazione</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>Aggiorna la configurazione ONVIF del dispositivo</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>Icona</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Testo</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Informazioni sugli aggiornamenti non disponibili.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 è aggiornato.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;È disponibile una nuova versione di %1 (%2).&lt;br/&gt;È possibile scaricarla da &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>impossibile raggiungere il server degli aggiornamenti %1. Controllare la connessione di rete e il proxy nelle Impostazioni, poi riprovare.</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>il server degli aggiornamenti %1 non ha dato una risposta utilizzabile. Riprovare più tardi.</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>Checking for updates...</source>
        <translation>Verifica degli aggiornamenti...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;La verifica degli aggiornamenti non è riuscita: %1&lt;/p&gt;</translation>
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
        <translation>risoluzione:</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>Nessun audio</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>formato campione:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>frequenza di campionamento:</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>canali:</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>Usare un codec video diverso da %1 può aumentare il carico della CPU.</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Recupero delle informazioni sul dispositivo...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;Nessuna&gt;</translation>
    </message>
</context>
</TS>
