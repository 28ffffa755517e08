<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>&amp;Uruchamianie...</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>&amp;Zatrzymywanie...</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>Ramka</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Rdzeń</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>Limit FPS (0 = bez limitu):</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>Strumień:</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>Min. szerokość klatki wejściowej:</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>Min. wysokość klatki wejściowej:</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>Limit szerokości przy skalowaniu:</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>Licz FPS:</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>Okres raportu FPS:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Wysoka</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Średnia</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niska</translation>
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
        <translation>Formularz</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>Najlepsze ujęcie twarzy</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Katalog wyjściowy:</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Ścieżka danych Photomaker:</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>Maks. liczba plików:</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>Maks. klatek bez detekcji:</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>Min. współczynnik skali twarzy:</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>Maks. współczynnik skali twarzy:</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>Min. pewność detektora:</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>Maks. próg obrotu:</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>Min. próg oceny najlepszego ujęcia:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Wybierz folder</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>Formularz</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>Twarze</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Katalog wyjściowy:</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>Dane wyjściowe modułu, np. obrazy wykrytych twarzy, będą zapisywane w tym katalogu</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>Lokalne automatyczne dopasowywanie twarzy</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>Baza danych w pamięci:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Lokalizacja:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Okres przechowywania:</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>Limit dopasowań:</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>Próg dopasowania:</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>Obrazy wykrytych twarzy</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>Zapisuj obrazy wykrytych twarzy w katalogu wyjściowym</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>Zapisuj obrazy</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>Usuwaj zapisane obrazy twarzy z katalogu wyjściowego przy uruchomieniu</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>Czyść obrazy przy uruchomieniu</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>Rozpoznawanie twarzy</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>Płeć, wiek i pochodzenie etniczne</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>Wykrywaj cechy demograficzne</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>Radość, smutek, złość, zaskoczenie itp.</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>Wykrywaj emocje</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>Nakrycie głowy, okulary, zarost</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>Wykrywaj atrybuty twarzy</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>Śledzenie twarzy</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>Zasada zdarzeń detekcji twarzy:</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>Maks. opóźnienie raportu początku śledzenia:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Tylko dla zasad &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Szybki raport początkowy&amp;quot;&lt;/span&gt; i &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Raport okresowy&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>Okres raportu śledzenia:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Tylko dla zasady &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Raport okresowy&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>Rozmiar wykrywanej twarzy (procent szerokości i wysokości klatki)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>Minimum:</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>Twarze o szerokości mniejszej niż ta wartość nie będą wykrywane</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>Twarze o wysokości mniejszej niż ta wartość nie będą wykrywane</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Maksimum:</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>Twarze o szerokości większej niż ta wartość nie będą wykrywane</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>Twarze o wysokości większej niż ta wartość nie będą wykrywane</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>Używaj filtrowania, aby ograniczyć liczbę fałszywych detekcji</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>Filtrowanie fałszywych detekcji</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>Próg pewności:</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>Wyższa wartość oznacza mniej fałszywych detekcji, ale też mniej prawidłowych</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>Przywróć ustawienia domyślne</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>Czekaj na koniec śledzenia</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>Generuj jedno zdarzenie detekcji na każdą wykrytą twarz, gdy twarz opuści kadr. Najlepsze ujęcie wybierane jest ze wszystkich ujęć twarzy z całego czasu śledzenia.</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>Szybki raport początkowy</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>Generuj dwa zdarzenia na twarz: jedno na początku śledzenia (nie później niż maks. opóźnienie raportu początku śledzenia) i jedno po opuszczeniu kadru przez wykrytą twarz.</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>Raport okresowy</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>Generuj wiele zdarzeń na twarz. Pierwsze powstaje na początku śledzenia, kolejne po znalezieniu nowego najlepszego ujęcia, nie częściej niż co okres raportu śledzenia.</translation>
    </message>
    <message>
        <source>d</source>
        <translation>d</translation>
    </message>
    <message>
        <source>h</source>
        <translation>godz.</translation>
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
        <translation>Pakiet &lt;i&gt;%1&lt;/i&gt; nie jest zainstalowany</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>Moduł jest niedostępny</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Wybierz folder</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>Formularz</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>Zapis klatek</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Katalog wyjściowy:</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Włączone</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>Prefiks pliku:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Wybierz folder</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>Formularz</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>Moduły analityki</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>Formularz</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Globalne</translation>
    </message>
</context>
<context>
    <name>AnalyticsTampering</name>
    <message>
        <source>Form</source>
        <translation>Formularz</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>Sabotaż</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>Detektor całkowitego zasłonięcia</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>Detektor częściowego zasłonięcia</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>Detektor rozogniskowania</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>Czułość całkowitego zasłonięcia:</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>Czułość częściowego zasłonięcia:</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>Czułość rozogniskowania:</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>Okres raportu zdarzeń (w milisekundach):</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>Ramka</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Zaawansowane</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>Emocje: wykrywaj tylko radość (uśmiechnięte twarze)</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>Algorytm detekcji śledzenia</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>Algorytm detekcji punktów</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>Okres detekcji przy śledzeniu</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>Ustawienia archiwum</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nazwa:</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>Używaj archiwum</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Ścieżka:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Miejsce na dysku:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>Dostępne 10 ze 100 GB</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>Ustaw jako domyślne</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>Używaj archiwum „%1” jako domyślnego</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>Ustawienia archiwum [domyślne]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>Nie podano nazwy archiwum.</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>Nieprawidłowa ścieżka archiwum lokalnego</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>Folder „%1” jest już używany przez archiwum &lt;b&gt;%2&lt;/b&gt;. Wybierz inny folder.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Wybierz folder</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>Błędna ścieżka archiwum</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Nie można odczytać folderu archiwum</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Nie można zapisywać w folderze archiwum</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>Folder %1 nie istnieje</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 nie jest folderem</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>Nie można odczytać ilości wolnego miejsca w %1</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>Dostępne %1 z %2</translation>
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
        <translation>Ustaw „Miejsce na dysku” na %1 lub mniej albo wybierz folder na większym dysku.</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>Wybierz folder na dysku z większą ilością wolnego miejsca albo zwolnij miejsce na tym dysku.</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>Wybierz istniejący folder, który Koravel Server może odczytywać i zapisywać.</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>Czy mimo to zastosować te ustawienia?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>Miejsce na archiwum, %1, nie mieści się w %2 dostępnych na dysku folderu %3 (łącznie %4), z czego serwer zostawia wolne %5.</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>Niski</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>Średni</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>Wysoki</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>Próg aktywacji</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>Okno podglądu</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ustawienia...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Jakość:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Zamknij</translation>
    </message>
    <message>
        <source>High</source>
        <comment>stream quality</comment>
        <translation>Wysoka</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>stream quality</comment>
        <translation>Średnia</translation>
    </message>
    <message>
        <source>Low</source>
        <comment>stream quality</comment>
        <translation>Niska</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>Podgląd</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>Obraz niedostępny</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>Wideo niedostępne: %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>Informacje o urządzeniu</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Urządzenie</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>Producent</translation>
    </message>
    <message>
        <source>Model description</source>
        <translation>Opis modelu</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>Nazwa modelu</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Numer seryjny</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>Adres URL konfiguracji</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device discovery</source>
        <translation>Wykrywanie urządzeń</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>Odśwież listę urządzeń</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Urządzenie</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Opis</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Dodaj...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informacje</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>Przejdź do strony konfiguracji</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>Trwa odświeżanie listy urządzeń...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ustawienia...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ustawienia</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>Nieznane urządzenie</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Znalezione urządzenia</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Camera settings</source>
        <translation>Ustawienia kamery</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nazwa:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Ogólne</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Nagrywanie</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>Detektor ruchu</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>Detektor dźwięku</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Harmonogram</translation>
    </message>
    <message>
        <source>PTZ</source>
        <translation>PTZ</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analityka</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Nie używaj tej kamery</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Używaj tej kamery</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>Pola wyróżnione &lt;span style=&quot;background-color: #ff8888;&quot;&gt;na czerwono&lt;/span&gt; nie mogą być puste.</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>Inne urządzenie również nazywa się &quot;%1&quot;: lista urządzeń i adresy lokalne pokażą oba pod tą nazwą.</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Producent i model&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>Producent:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Model:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Kanały:</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Sieć&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Podgląd</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Edytuj URL</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Użytkownik:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Hasło:</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Aktualizuj konfigurację</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Dźwięk&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>Źródło dźwięku:</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Podgląd...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>Ustawienia zaawansowane</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>Używaj strumienia podglądu</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Kanał:</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>Niestandardowy port odbioru obrazu i dźwięku:</translation>
    </message>
    <message>
        <source>RTSP transport:</source>
        <translation>Transport RTSP:</translation>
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
        <translation>Kamera %1</translation>
    </message>
    <message>
        <source>Edit URL...</source>
        <translation>Edytuj URL...</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>Kopiuj URL</translation>
    </message>
    <message>
        <source>Open in browser...</source>
        <translation>Otwórz w przeglądarce...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;Inny producent&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>Port HTTP:</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>Używaj HTTPS</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>Urządzenie obsługuje protokół %1.
Zaktualizuj konfigurację, aby uzyskać dostęp do zaawansowanych funkcji urządzenia.</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>Wbudowany mikrofon (jeśli jest)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;Domyślne&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>Nowa konfiguracja ma mniej dostępnych kanałów niż poprzednia. Czy na pewno zastosować nową konfigurację?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Błędna nazwa użytkownika lub hasło</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>Urządzenie nie obsługuje ONVIF lub jego ustawienia są nieprawidłowe.
Sprawdź ustawienia urządzenia i spróbuj ponownie.</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>Używaj GPU do transkodowania obrazu</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Transkodowanie GPU nie jest skonfigurowane.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Twoja konfiguracja sprzętowa nie jest obsługiwana.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Transkodowanie GPU jest skonfigurowane.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Aktualizuj konfigurację</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>Testowanie możliwości sprzętu...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>Podczas konfigurowania transkodowania GPU wystąpił błąd.</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>Obraz na żywo z „%1” (FLV): %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>Podgląd z „%1” (JPEG): %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Adres lokalny</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>Podgląd lokalny jest wyłączony: odtwarzacze nie mają dostępu do kamer tego serwera przez HTTP. Włącza go opcja „Używaj bez konta” w kreatorze konfiguracji.</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>Odtwarzacze na tym komputerze (ffplay, mpv, VLC) otwierają te adresy, gdy serwer działa. Zawarty w nich token jest hasłem podglądu lokalnego: nie udostępniaj go nikomu.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopiuj</translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation>Adresy</translation>
    </message>
</context>
<context>
    <name>LocalArchiveManager</name>
    <message>
        <source>Local archive manager</source>
        <translation>Menedżer archiwów lokalnych</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Dodaj...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Usuń</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>Podczas usuwania „%1” wystąpił błąd</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>Błędna ścieżka archiwum</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Nie można odczytać folderu archiwum</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Nie można zapisywać w folderze archiwum</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nazwa</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Ścieżka</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Rozmiar</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>Archiwum lokalne %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>Archiwum &lt;b&gt;%1&lt;/b&gt; jest używane przez kamery, a nie ma innego archiwum, do którego można je przenieść.</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 GB, folder zostanie utworzony po kliknięciu Zakończ</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>Archiwa lokalne</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>Zapisuj zdarzenia w lokalnej bazie danych (np. detekcje twarzy)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>Używaj pamięci lokalnej</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>Ścieżka bazy danych:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Okres przechowywania:</translation>
    </message>
    <message>
        <source>d</source>
        <translation>d</translation>
    </message>
    <message>
        <source>h</source>
        <translation>godz.</translation>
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
        <translation>Wybierz folder</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Ustawienia</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Ogólne</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Personalizacja</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>Połącz serwer z innym kontem Koravel...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>Nie masz konta Koravel?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archiwum</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Ścieżka:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Miejsce na dysku:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>Dostępne 10 ze 100 GB</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Ustawienia zaawansowane...</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Język:</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>Uruchamiaj Koravel Server przy starcie systemu</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Powiadamiaj o dostępnych aktualizacjach</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>Usuń ikonę z obszaru powiadomień</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>Podgląd lokalny</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>Resetuj hasło</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>Ustawienia sieci</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>Port streamera:</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Przywróć domyślne</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Zaawansowane</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation>Serwer proxy HTTP</translation>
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
        <translation>Użytkownik:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Hasło:</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Ustawienia nagrywania z kamer internetowych</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Rozdzielczość:</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>Format wideo:</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>Przepływność:</translation>
    </message>
    <message>
        <source>Mbit/s</source>
        <translation>Mb/s</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Liczba klatek:</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>kl./s</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>Szyfruj dane przesyłane przez Internet</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>Połączenie z chmurą jest zawsze szyfrowane</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>Włącz zdalną pomoc</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>Zdarzenia lokalne</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analityka</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>Analityka [starsza]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>Dziennik detekcji ruchu (beta)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Pozwala wyszukiwać nagrania z ruchem w wybranym obszarze kadru.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>Rozmiar dziennika:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Ustawienia na tej stronie są dostępne tylko przy włączonym nagrywaniu do archiwum.&lt;br /&gt;Możesz je włączyć na &lt;a href=tab.General&gt;stronie ustawień ogólnych&lt;/a&gt;.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>Uruchamiaj %1 przy starcie systemu</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Wysoka</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Średnia</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niska</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0,5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>Załóż je.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;Ten serwer nie jest połączony z żadnym kontem.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>Połącz serwer z moim kontem...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Ten serwer jest połączony z kontem &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;pod nazwą &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>Połącz serwer z innym kontem...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>Ustaw hasło...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Zmień hasło...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Nowe hasło</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>Uwaga: zmieniaj te ustawienia tylko wtedy, gdy dokładnie wiesz, co robisz.</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>Uwaga: wybrano opcję „Usuń ikonę z obszaru powiadomień”. Program nie pojawi się w zasobniku systemowym, główne okno będzie ukryte przy uruchomieniu i żadne komunikaty nie będą wyświetlane. Aby wyświetlić główne okno, uruchom aplikację ponownie.</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>Wymagane ponowne uruchomienie</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>Zmiana zacznie obowiązywać po ponownym uruchomieniu %1.</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>Archiwum lokalne</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Wybierz folder</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>Niska</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>sensitivity</comment>
        <translation>Średnia</translation>
    </message>
    <message>
        <source>High</source>
        <comment>sensitivity</comment>
        <translation>Wysoka</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Czułość</translation>
    </message>
</context>
<context>
    <name>OnvifCustomEventsDialog</name>
    <message>
        <source>Events</source>
        <translation>Zdarzenia</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Usuń</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ustawienia...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Wyłącz</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Włącz</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>Nieprawidłowa nazwa tematu zdarzenia. Wybierz poprawne zdarzenie.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>Czy na pewno wyczyścić bieżącą konfigurację i przywrócić konfigurację domyślną?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>Czy na pewno usunąć zdarzenie
„%1”?</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>Zdarzenia ONVIF zostały zaktualizowane</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>Usługa ONVIF jest niedostępna lub ustawienia urządzenia są nieprawidłowe.</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>Ustawienia zdarzenia ONVIF</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>To zdarzenie nie jest obsługiwane przez urządzenie; ustawienia urządzenia mogły zostać zmienione.</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>Wprowadź nazwę.</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>Temat jest pusty.</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>Nieznane dane.</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>Wartość danych jest pusta. Wprowadź prawidłową wartość.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nazwa:</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>Temat:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Typ:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Dane:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Wartość:</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>Automatyczne powtarzanie:</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>Wyczyść monitor zdarzeń</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Czas</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operacja</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>Temat</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>Źródła</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Dane</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>Zatrzymaj monitorowanie zdarzeń</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>Rozpocznij monitorowanie zdarzeń</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Dodaj</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>Personalizacja</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Adres e-mail:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Nazwa serwera:</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>np. Domek letniskowy, Dział kadr</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Połącz</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>Mój serwer wideo</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Nie można połączyć serwera z kontem</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Błąd połączenia sieciowego</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Konto &lt;b&gt;%1&lt;/b&gt; nie istnieje</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Serwer o nazwie &lt;b&gt;%1&lt;/b&gt; już istnieje</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>Serwer został połączony z Twoim kontem.</translation>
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
        <translation>To zdarzenie nie jest obsługiwane przez urządzenie; ustawienia urządzenia mogły zostać zmienione.</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>Niewystarczające uprawnienia dostępu do pliku konfiguracji.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>Nie można otworzyć pliku konfiguracji %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>Nie można odczytać pliku konfiguracji %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>Plik konfiguracji %1 jest uszkodzony i nie udało się go przenieść. Pozostawiono go bez zmian; przenieś go lub napraw, a następnie uruchom program ponownie.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>Nie można użyć pliku konfiguracji %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>Plik konfiguracji %1 jest uszkodzony w wierszu %2 i nie może zostać użyty. Zachowano go jako %3. Kreator konfiguracji uruchamia się jak przy pierwszym uruchomieniu.</translation>
    </message>
</context>
<context>
    <name>RecordingPage</name>
    <message>
        <source>High</source>
        <translation>Wysoka</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Średnia</translation>
    </message>
    <message>
        <source>High+Medium</source>
        <translation>Wysoka+Średnia</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niska</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>Wysoka+Niska</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;Ostrzeżenie&lt;/b&gt;: archiwum jest wyłączone. Obraz nie będzie nagrywany.</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>wyłączone</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>ciągłe</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>po wyzwoleniu detektora</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>według harmonogramu</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>zapis w urządzeniu</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>Bieżący tryb nagrywania: &lt;b&gt;%1&lt;/b&gt;. Możesz go zmienić na &lt;a href=tab.Recording&gt;stronie ustawień nagrywania&lt;/a&gt;.</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>Czy na pewno usunąć archiwum &lt;b&gt;%1&lt;/b&gt;?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>Przenieś kamery z archiwum &lt;b&gt;%1&lt;/b&gt; do</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>Usuń folder „%1”</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>połączenie odrzucone (%1): sprawdź adres i port</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>brak odpowiedzi na czas (%1): sprawdź, czy kamera jest włączona i osiągalna</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>brak odpowiedzi po połączeniu (%1): sprawdź port i ścieżkę</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>nazwa użytkownika lub hasło odrzucone (%1): sprawdź je w ustawieniach kamery</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>brak strumienia pod tą ścieżką (%1): sprawdź ścieżkę w adresie</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>kamera nieosiągalna (%1): sprawdź sieć i adres</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>połączenie zamknięte przez kamerę (%1): sprawdź, czy jest włączona</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>Ustawienia rejestratora</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ustawienia...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Usuń</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>Używaj tego rejestratora</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>Nie używaj tego rejestratora</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Używaj tej kamery</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Nie używaj tej kamery</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Podgląd...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Dodaj rejestrator...</translation>
    </message>
    <message>
        <source>DVR/NVR</source>
        <translation>Rejestrator</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>Czy na pewno usunąć %1 i wszystkie jego kanały?</translation>
    </message>
    <message>
        <source>DVRs/NVRs</source>
        <translation>Rejestratory</translation>
    </message>
</context>
<context>
    <name>RosterTreeIpcamCategory</name>
    <message>
        <source>Settings...</source>
        <translation>Ustawienia...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Usuń</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Używaj tej kamery</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Nie używaj tej kamery</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Podgląd...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Dodaj kamerę IP...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>Czy na pewno usunąć %1?</translation>
    </message>
    <message>
        <source>IP cameras</source>
        <translation>Kamery IP</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - nie odtwarza: %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Preview...</source>
        <translation>Podgląd...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ustawienia...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Używaj tej kamery</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Nie używaj tej kamery</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Usuń</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>Ustaw wejście audio</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>Nieskonfigurowane</translation>
    </message>
    <message>
        <source>Webcams</source>
        <translation>Kamery internetowe</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
    <message>
        <source>&amp;Show</source>
        <translation>&amp;Pokaż</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>Ust&amp;awienia...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>&amp;Kreator konfiguracji...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>O &amp;Koravel...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>O p&amp;rogramie...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Wyjście</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>Sprawdź &amp;aktualizacje...</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>Adres &amp;lokalny...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>K&amp;onto...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Przejdź do konta Koravel</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Debugowanie</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Dodaj kamerę IP...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Dodaj rejestrator...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>Wyszukaj urządzenia...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Dodaj</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>U&amp;kryj</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Ogólne</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Pomo&amp;c</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>O programie...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Wszelkie prawa zastrzeżone.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>Nie można uruchomić %1.</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>Nie udało się zapisać ustawień w %1.</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>Serwer uruchomiony.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to stop the service.</source>
        <translation>Brak wystarczających uprawnień do zatrzymania usługi.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>Nie można zatrzymać %1.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Uwaga:&lt;/b&gt; serwer wideo będzie nadal działać w tle po zamknięciu aplikacji.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>Serwer wideo jest uruchomiony. Czy zatrzymać go przed wyjściem?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>Zatrzymaj serwer wideo i wyjdź</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>Wyjdź bez zatrzymywania serwera wideo</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>Pozostaw serwer wideo uruchomiony i wyjdź</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>Usługa jest oznaczona do usunięcia. Uruchom ponownie komputer, a następnie ponownie uruchom %1.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>Brak wystarczających uprawnień do uruchomienia usługi.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>Ścieżka archiwum wideo jest nieprawidłowa lub nie można zapisywać w folderze archiwum.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Inny program używa portów sieciowych wymaganych do podglądu lokalnego.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Zapora sieciowa lub oprogramowanie antywirusowe blokuje %1.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>Najbardziej prawdopodobna przyczyna:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Najbardziej prawdopodobne przyczyny:</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>Osiągnięto systemowy limit wątków: serwer nie mógł uruchomić kolejnego.</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>Archiwum &quot;%1&quot; niczego nie nagrywa: %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>Inny program używa portu %1, którego potrzebuje podgląd lokalny. Zatrzymaj ten program albo zamknij Koravel Server, ustaw inny port jako &quot;streamerPort&quot; w sekcji &quot;localView&quot; pliku %2 i uruchom go ponownie.</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>sekcji „archive”</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>wpisie tego folderu w „archives”</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>dysk folderu %1 jest prawie pełny: wolne %2, mniej niż połowa z %3, które archiwum zostawia wolne dla systemu.</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>Zwolnij miejsce na tym dysku albo zamknij Koravel Server, zmniejsz „criticalAvailDiskSpace” (w MB) w %1 pliku %2 i uruchom go ponownie.</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>dysk folderu %1 jest pełny: wolne %2 z %3. Zwolnij miejsce na tym dysku.</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Urządzenia</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A camera that does not play, in the tray&apos;s tooltip and balloon: %1 its name, %2 why.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first cameras that do not play in the tray&apos;s tooltip: %1 how many more do not.</extracomment>
        <translation>... i %1 więcej</translation>
    </message>
</context>
<context>
    <name>ScheduleCanvas</name>
    <message>
        <source>Mon</source>
        <translation>Pn</translation>
    </message>
    <message>
        <source>Tue</source>
        <translation>Wt</translation>
    </message>
    <message>
        <source>Wed</source>
        <translation>Śr</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>Cz</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>Pt</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>So</translation>
    </message>
    <message>
        <source>Sun</source>
        <translation>Nd</translation>
    </message>
</context>
<context>
    <name>SchedulePage</name>
    <message>
        <source>Settings on this page take effect only when the recording mode is &lt;b&gt;by schedule&lt;/b&gt;.</source>
        <translation>Ustawienia na tej stronie obowiązują tylko w trybie nagrywania &lt;b&gt;według harmonogramu&lt;/b&gt;.</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>Kreator konfiguracji %1</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>Aby przywrócić konfigurację Koravel Server z chmury,&lt;br/&gt;wprowadź adres e-mail i hasło swojego konta Koravel.</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>Wprowadź adres e-mail i hasło konta Koravel, z którego zostanie skopiowana konfiguracja.</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>Przerwać konfigurację?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>Wybierz opcję konfiguracji</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Twoje konto Koravel</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Zarejestruj się w Koravel</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>Podłącz kamery</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Kamery</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>Ustawienia archiwum</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>Instalacja zakończona</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>Dostępne konfiguracje</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>Konfiguracja przywrócona</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>Z którego konta skopiować?</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>Konfiguracja skopiowana</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nasz zaawansowany algorytm widzenia komputerowego analizuje przychodzący obraz i dźwięk.&lt;br/&gt;Każdy podejrzany ruch i hałas zostanie nagrany do archiwum.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>Włącz nagrywanie do archiwum.</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Ścieżka:</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>Dostępne 10 ze 100 GB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Miejsce na dysku:</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Ustawienia zaawansowane...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;Dla większej niezawodności zalecamy włączenie archiwum w chmurze. Możesz to zrobić na swoim koncie Koravel po zakończeniu instalacji.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Wybierz folder</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>Strona kreatora</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Wyszukiwanie urządzeń...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nie znaleziono żadnych urządzeń. Spróbuj &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;wyszukać ponownie&lt;/span&gt;&lt;/a&gt; lub dodaj kamerę IP albo rejestrator ręcznie.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Te urządzenia zostały wykryte automatycznie. Jeśli potrzebnego urządzenia nie ma na liście, spróbuj dodać je ręcznie.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Wyszukaj ponownie</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>Dodaj kamerę IP</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>Dodaj rejestrator</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ustawienia</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Ostrzeżenie</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>Nie wybrano żadnej kamery z listy. Czy na pewno kontynuować?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Kamery</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;W następnym kroku Koravel wyszuka dostępne urządzenia.&lt;br/&gt;Upewnij się, że wszystkie kamery internetowe, kamery IP i rejestratory są podłączone.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wybierz konfigurację Koravel Server z listy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Brak konfiguracji Koravel Server do przywrócenia.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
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
        <translation>Serwer z wybraną konfiguracją jest połączony z chmurą. Przywrócenie tej konfiguracji może spowodować błędy. Czy na pewno kontynuować?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>Ustawienia archiwum w wybranej konfiguracji są nieprawidłowe. Ich użycie może zdestabilizować system. Czy kontynuować z wyłączonym archiwum?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>Konfiguracje</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Błąd sieci.&lt;/p&gt;&lt;p&gt;Sprawdź połączenie sieciowe.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Autoryzacja...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Błędny adres e-mail lub hasło.&lt;/p&gt;&lt;p&gt;Sprawdź układ klawiatury i klawisz Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wyszukiwanie dostępnych konfiguracji Koravel Server w chmurze Koravel...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nie udało się wczytać konfiguracji Koravel Server.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Adres e-mail:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Hasło:</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Brak konfiguracji Koravel Server do skopiowania.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>Serwer źródłowy i docelowy są takie same</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wygląda na to, że nie masz jeszcze konta Koravel.&lt;br/&gt;Wprowadź adres e-mail i hasło, aby je założyć. To nic nie kosztuje.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Adres e-mail:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Hasło:</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>Powtórz hasło:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Akceptuję &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Warunki korzystania z usługi&lt;/span&gt;&lt;/a&gt; i &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Politykę prywatności&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>Hasła nie są zgodne.</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>Ważne:</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>Upewnij się, że adres e-mail został wpisany poprawnie. W przeciwnym razie nie będziesz otrzymywać powiadomień ani zarządzać częścią ustawień. Kontynuować?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Nie można utworzyć konta Koravel</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Błąd połączenia sieciowego</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Konto o nazwie &lt;b&gt;%1&lt;/b&gt; już istnieje</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Nie można połączyć serwera z kontem Koravel</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Tworzenie konta Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;Gratulacje!&lt;/b&gt;&lt;br/&gt;%1 jest skonfigurowany i gotowy do pracy.</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Zaloguj się na konto Koravel</translation>
    </message>
</context>
<context>
    <name>SetupWizardHeaderWidget</name>
    <message>
        <source>Step %1</source>
        <translation>Krok %1</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Krok %1 z %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>Nowa konfiguracja</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>Utwórz nowy serwer, znajdź kamery i skonfiguruj archiwum.</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>Przywróć konfigurację</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>Użyj istniejącej konfiguracji wcześniej skonfigurowanego serwera.</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>Kopiuj konfigurację</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>Szybko utwórz nową konfigurację na podstawie istniejącej.</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Błąd połączenia sieciowego</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Konto &lt;b&gt;%1&lt;/b&gt; nie istnieje</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Serwer o nazwie &lt;b&gt;%1&lt;/b&gt; już istnieje</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wprowadź adres e-mail powiązany z kontem Koravel.&lt;/p&gt;&lt;p&gt;Jeśli nie masz jeszcze konta, konto Koravel zostanie utworzone automatycznie.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Adres e-mail:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Dom</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Biuro</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Sklep</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>Budowa</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>Pokój zabaw</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>Salon</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>Kuchnia</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>Sypialnia</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Ulica</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>Kącik zwierzaka</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>Lokalizacja kamery</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Lokalizacja:</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>Używaj bez konta</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>Oglądanie i nagrywanie tylko na tym komputerze; odtwarzacze łączą się z serwerem pod jego adresem lokalnym (Pomoc, Adres lokalny...)</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Nie można połączyć serwera z kontem</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>Łączenie serwera z kontem Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Kliknij Zakończ, aby zastosować konfigurację.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>Skorzystaj z naszej usługi monitoringu wideo w chmurze,</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>aby mieć dostęp do kamer i nagrań przez Internet, gdziekolwiek jesteś.</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>Łatwa</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>konfiguracja</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>Powiadomienia </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>o ruchu i dźwięku</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Nagrywanie</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>w chmurze</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Oglądaj</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>wszędzie</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>Nie można rozpocząć przechwytywania obrazu z tej kamery internetowej:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>Nie można rozpocząć przechwytywania obrazu z tych kamer internetowych:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Zamknij inne programy, które mogą używać kamer internetowych, lub zainstaluj oprogramowanie pozwalające wielu aplikacjom współdzielić kamerę (np. &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</translation>
    </message>
</context>
<context>
    <name>StringRequestDialog</name>
    <message>
        <source>Substreams</source>
        <translation>Podstrumienie</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no scheme, such as rtsp:// or http://.</source>
        <translation>„%1” nie zawiera schematu, np. rtsp:// lub http://.</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>Port „%1” nie jest liczbą z zakresu od 1 do 65535.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>„%1” nie jest prawidłowym adresem URL: %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>Edytor podstrumieni</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>Podstrumienie</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>Nie można użyć adresu URL pola „%1”. %2</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>Synchroniczna edycja URL strumieni</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>Niezależna edycja URL strumieni</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Zatrzymany</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Uruchamianie</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>Uruchomiony | Połączony z chmurą</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>Uruchomiony | Brak połączenia z chmurą</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Zatrzymywanie</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(niepołączony z Koravel)&lt;/i&gt;</translation>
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
        <translation>Włącz detekcję dźwięku</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Próg zadziałania&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>Włącz detekcję ruchu</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>Używaj programowego detektora ruchu</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Zdarzenia</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Czułość&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Obszary wyłączone z detekcji ruchu&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>Usuń wszystkie obszary</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>Włącz PTZ</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Edytuj URL</translation>
    </message>
</context>
<context>
    <name>Ui::PtzWidget</name>
    <message>
        <source>Zoom in</source>
        <translation>Przybliż</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Oddal</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>Patrol</translation>
    </message>
</context>
<context>
    <name>Ui::RecordingPage</name>
    <message>
        <source>Icon</source>
        <translation>Ikona</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archiwum</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Tryb&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Wyłączone</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Nie nagrywaj obrazu z tej kamery&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Ciągłe</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Nagrywaj obraz z tej kamery w sposób ciągły&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>Po wyzwoleniu detektora</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Nagrywaj obraz po wyzwoleniu detektora &lt;a href=&quot;tab.MotionDetector&quot;&gt;ruchu&lt;/a&gt; i/lub &lt;a href=&quot;tab.AudioDetector&quot;&gt;dźwięku&lt;/a&gt;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>Według harmonogramu</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Ustaw nagrywanie według &lt;a href=&quot;tab.Schedule&quot;&gt;harmonogramu&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>Ustawienia harmonogramu</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>Zapis w urządzeniu</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Używaj lokalnego archiwum urządzenia (np. karty SD)&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Ustawienia&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>Jakość nagrywania:</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>Archiwum:</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>Korekta strefy czasowej archiwum</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>Wypróbuj tę opcję, jeśli czas w archiwum jest nieprawidłowy.</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>Po detekcji</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Ciągłe</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Bez nagrywania</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Edytuj...</translation>
    </message>
</context>
<context>
    <name>Ui::ScheduleSetupDialog</name>
    <message>
        <source>Scheduled recording settings</source>
        <translation>Ustawienia nagrywania według harmonogramu</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 godzina</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 minut</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 minut</translation>
    </message>
    <message>
        <source>Detector triggered</source>
        <translation>Po detekcji</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>Nagrywanie po wykryciu ruchu</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Ciągłe</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>Nagrywanie ciągłe</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>Wyłącz kamerę</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Bez nagrywania</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>Szukaj zdarzenia...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Dodaj</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>Dodaj zdarzenie ONVIF</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Resetuj</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>Resetuj skonfigurowane filtry</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Aktualizuj konfigurację</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>Aktualizuj konfigurację urządzenia ONVIF</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>Ikona</translation>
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
        <translation>&lt;p align=&quot;center&quot;&gt;Informacje o aktualizacjach są niedostępne.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 jest aktualny.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Dostępna jest nowa wersja %1 (%2).&lt;br/&gt;Możesz ją pobrać ze strony &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>nie można połączyć się z serwerem aktualizacji %1. Sprawdź połączenie sieciowe i serwer proxy w Ustawieniach, a następnie spróbuj ponownie.</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>serwer aktualizacji %1 nie dał użytecznej odpowiedzi. Spróbuj ponownie później.</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>Checking for updates...</source>
        <translation>Sprawdzanie aktualizacji...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Sprawdzanie aktualizacji nie powiodło się: %1&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>VideoOutputWidget</name>
    <message>
        <source>Video</source>
        <translation>Wideo</translation>
    </message>
    <message>
        <source>codec:</source>
        <translation>kodek:</translation>
    </message>
    <message>
        <source>resolution:</source>
        <translation>rozdzielczość:</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>Brak dźwięku</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>format próbek:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Dźwięk</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>częstotliwość próbkowania:</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>kanały:</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>Użycie kodeka wideo innego niż %1 może zwiększyć obciążenie procesora.</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Pobieranie informacji o urządzeniu...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;Brak&gt;</translation>
    </message>
</context>
</TS>
