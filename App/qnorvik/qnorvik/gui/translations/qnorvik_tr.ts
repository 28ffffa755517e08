<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>Ç&amp;alıştır</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>Ç&amp;alıştırılıyor...</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Durdur</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>&amp;Durduruluyor...</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>Çerçeve</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Çekirdek</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>FPS sınırı (0 = sınırsız):</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>Akış:</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>Min. giriş karesi genişliği:</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>Min. giriş karesi yüksekliği:</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>Küçültme genişlik sınırı:</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>FPS say:</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>FPS rapor aralığı:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Yüksek</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Orta</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Düşük</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Otomatik</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceBestShot</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>En İyi Yüz Karesi</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Çıktı klasörü:</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Photomaker veri yolu:</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>Maks. dosya sayısı:</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>Algılamasız maks. kare:</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>Min. yüz ölçek katsayısı:</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>Maks. yüz ölçek katsayısı:</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>Min. dedektör güveni:</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>Maks. dönüş eşiği:</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>Min. en iyi kare puan eşiği:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Klasör seç</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>Yüzler</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Çıktı klasörü:</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>Algılanan yüz görüntüleri gibi modül çıktı verileri bu klasöre kaydedilir</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>Yerel Otomatik Yüz Eşleştirme</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>Bellek içi veritabanı kullan:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Konum:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Saklama süresi:</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>Eşleşme sınırı:</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>Eşleşme eşiği:</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>Algılanan yüz görüntüleri</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>Algılanan yüz görüntülerini çıktı klasörüne kaydet</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>Görüntüleri kaydet</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>Başlangıçta kaydedilmiş yüz görüntülerini çıktı klasöründen sil</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>Başlangıçta görüntüleri temizle</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>Yüz tanıma</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>Cinsiyet, yaş ve etnik köken</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>Demografik özellikleri algıla</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>Mutluluk, üzüntü, öfke, şaşkınlık vb.</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>Duyguları algıla</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>Şapka, gözlük, sakal/bıyık türü</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>Yüz özelliklerini algıla</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>Yüz takibi</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>Yüz algılama olay politikası:</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>Maks. takip başlangıç raporu gecikmesi:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Yalnızca &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Hızlı başlangıç raporu&amp;quot;&lt;/span&gt; ve &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periyodik rapor&amp;quot;&lt;/span&gt; politikaları için&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>Takip rapor aralığı:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Yalnızca &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periyodik rapor&amp;quot;&lt;/span&gt; politikası için&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>Algılanan yüz boyutu (kare genişliği ve yüksekliğinin yüzdesi)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>Minimum:</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>Genişliği bu değerden küçük yüzler algılanmaz</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>Yüksekliği bu değerden küçük yüzler algılanmaz</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Maksimum:</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>Genişliği bu değerden büyük yüzler algılanmaz</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>Yüksekliği bu değerden büyük yüzler algılanmaz</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>Yanlış algılamaları azaltmak için filtreleme kullan</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>Yanlış algılama filtresi</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>Güven eşiği:</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>Yüksek değer daha az yanlış algılama, ama aynı zamanda daha az doğru algılama demektir</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>Varsayılan ayarlara sıfırla</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>Takibin bitmesini bekle</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>Yüz kareden çıktığında algılanan her yüz için bir yüz algılama olayı oluştur. En iyi kare, takip süresindeki tüm yüz karelerinden seçilir.</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>Hızlı başlangıç raporu</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>Her yüz için iki olay oluştur: biri takibin başında (en geç maks. takip başlangıç raporu gecikmesi içinde), diğeri algılanan yüz kareden çıktıktan sonra.</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>Periyodik rapor</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>Her yüz için birden çok olay oluştur. İlki takibin başında oluşturulur; sonrakiler yeni bir en iyi kare bulunduğunda, takip rapor aralığından daha sık olmamak üzere oluşturulur.</translation>
    </message>
    <message>
        <source>d</source>
        <translation>g</translation>
    </message>
    <message>
        <source>h</source>
        <translation>sa</translation>
    </message>
    <message>
        <source>m</source>
        <translation>dk</translation>
    </message>
    <message>
        <source>s</source>
        <translation>sn</translation>
    </message>
    <message>
        <source>&lt;i&gt;%1&lt;/i&gt; package is not installed</source>
        <translation>&lt;i&gt;%1&lt;/i&gt; paketi yüklü değil</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>Modül kullanılamıyor</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Klasör seç</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>Kare Kaydedici</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Çıktı klasörü:</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Etkin</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>Dosya öneki:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Klasör seç</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>Analiz modülleri</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Genel</translation>
    </message>
</context>
<context>
    <name>AnalyticsTampering</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>Sabotaj</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>Tam körlük dedektörünü kullan</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>Kısmi körlük dedektörünü kullan</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>Odak kaybı dedektörünü kullan</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>Tam körlük hassasiyeti:</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>Kısmi körlük hassasiyeti:</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>Odak kaybı hassasiyeti:</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>Olay rapor aralığı (milisaniye):</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>Çerçeve</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Gelişmiş</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>Duygular: yalnızca mutluluğu algıla (gülen yüzler)</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>Takip algılama algoritması</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>Nokta algılama algoritması</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>Takip algılama aralığı</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>Arşiv ayarları</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Ad:</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>Arşivi kullan</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Yol:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Depolama alanı:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>100 GB&apos;ın 10 GB&apos;ı kullanılabilir</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>Varsayılan yap</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>&quot;%1&quot; arşivini varsayılan olarak kullan</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>Arşiv ayarları [varsayılan]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>Arşiv adı belirtilmedi.</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>Geçersiz yerel arşiv yolu</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>&quot;%1&quot; klasörü zaten &lt;b&gt;%2&lt;/b&gt; arşivi için kullanılıyor. Lütfen başka bir klasör seçin.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Klasör seç</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>Hatalı arşiv yolu</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Arşiv klasörü okunamıyor</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Arşiv klasörüne yazılamıyor</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>%1 klasörü mevcut değil</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 bir klasör değil</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>%1 için boş alan okunamıyor</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>%2 alanın %1 kadarı kullanılabilir</translation>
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
        <translation>&quot;Depolama alanı&quot; değerini %1 veya daha az yapın ya da daha büyük bir diskte bir klasör seçin.</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>Daha fazla boş alanı olan bir diskte klasör seçin ya da bu diskte yer açın.</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>Var olan ve Koravel Server tarafından okunup yazılabilen bir klasör seçin.</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>Bu ayarlar yine de uygulansın mı?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>Arşivin depolama alanı (%1), %3 diskinde kullanılabilir %2 alana sığmıyor (toplam %4); sunucu bunun %5 kadarını boş tutar.</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>Düşük</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>Orta</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>Yüksek</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>Etkinleşme eşiği</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>Önizleme Penceresi</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ayarlar...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Kalite:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Kapat</translation>
    </message>
    <message>
        <source>High</source>
        <comment>stream quality</comment>
        <translation>Yüksek</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>stream quality</comment>
        <translation>Orta</translation>
    </message>
    <message>
        <source>Low</source>
        <comment>stream quality</comment>
        <translation>Düşük</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>Önizleme</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>Video kullanılamıyor</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>Video kullanılamıyor: %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>Cihaz bilgileri</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Cihaz</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>Üretici</translation>
    </message>
    <message>
        <source>Model description</source>
        <translation>Model açıklaması</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>Model adı</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seri numarası</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>Yapılandırma URL&apos;si</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device discovery</source>
        <translation>Cihaz bulma</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>Cihaz listesini güncelle</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Cihaz</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Açıklama</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Ekle...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Bilgi</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>Yapılandırma sayfasına git</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>Cihaz listesi güncelleniyor...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ayarlar...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ayarlar</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>Bilinmeyen cihaz</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Bulunan cihazlar</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Camera settings</source>
        <translation>Kamera ayarları</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Ad:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Genel</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Kayıt</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>Hareket dedektörü</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>Ses dedektörü</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Zamanlama</translation>
    </message>
    <message>
        <source>PTZ</source>
        <translation>PTZ</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analiz</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Bu kamerayı kullanma</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Bu kamerayı kullan</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>&lt;span style=&quot;background-color: #ff8888;&quot;&gt;Kırmızı&lt;/span&gt; ile vurgulanan alanlar boş bırakılamaz.</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>Başka bir cihazın adı da &quot;%1&quot;: cihaz listesi ve yerel adresler ikisini de bu adla gösterecek.</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Üretici ve model&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>Üretici:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Model:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Kanallar:</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Ağ&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Önizleme</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>URL&apos;yi düzenle</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Kullanıcı adı:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Parola:</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Yapılandırmayı güncelle</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Ses&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>Ses kaynağı kullan:</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Önizleme...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>Gelişmiş ayarlar</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>Önizleme akışını kullan</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Kanal:</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>Video ve ses almak için standart dışı bir port kullan:</translation>
    </message>
    <message>
        <source>RTSP transport:</source>
        <translation>RTSP aktarımı:</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Otomatik</translation>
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
        <translation>URL&apos;yi düzenle...</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>URL&apos;yi kopyala</translation>
    </message>
    <message>
        <source>Open in browser...</source>
        <translation>Tarayıcıda aç...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;Diğer üretici&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>HTTP portu:</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>HTTPS kullan</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>Cihaz %1 protokolünü destekliyor.
Gelişmiş cihaz özelliklerine erişmek için yapılandırmayı güncelleyin.</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>Dahili mikrofon (varsa)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;Varsayılan&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>Yeni yapılandırmada öncekinden daha az kullanılabilir kanal var. Yeni yapılandırmayı gerçekten uygulamak istiyor musunuz?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Hatalı kullanıcı adı veya parola</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>Cihaz ONVIF&apos;i desteklemiyor veya cihaz ayarları hatalı.
Lütfen cihaz ayarlarını kontrol edip yeniden deneyin.</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>Video dönüştürme için GPU kullan</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;GPU ile dönüştürme yapılandırılmadı.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Donanım yapılandırmanız desteklenmiyor.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;GPU ile dönüştürme yapılandırıldı.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Yapılandırmayı güncelle</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>Donanım yetenekleri test ediliyor...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>GPU ile dönüştürme yapılandırılırken bir hata oluştu.</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>&quot;%1&quot; canlı videosu (FLV): %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>&quot;%1&quot; önizlemesi (JPEG): %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Yerel adres</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>Yerel izleme kapalı: oynatıcılar bu sunucunun kameralarına HTTP üzerinden erişemez. Kurulum sihirbazındaki &quot;Hesap olmadan kullan&quot; bunu açar.</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>Bu bilgisayardaki oynatıcılar (ffplay, mpv, VLC) sunucu çalışırken bu adresleri açar. İçlerindeki belirteç yerel izlemenin parolasıdır: kimseyle paylaşmayın.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopyala</translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation>Adresler</translation>
    </message>
</context>
<context>
    <name>LocalArchiveManager</name>
    <message>
        <source>Local archive manager</source>
        <translation>Yerel arşiv yöneticisi</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Ekle...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Sil</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>&quot;%1&quot; silinirken bir hata oluştu</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>Hatalı arşiv yolu</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Arşiv klasörü okunamıyor</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Arşiv klasörüne yazılamıyor</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Ad</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Yol</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Boyut</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>Yerel arşiv %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>&lt;b&gt;%1&lt;/b&gt; arşivi kameralar tarafından kullanılıyor ve onları taşıyacak başka bir arşiv yok.</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 GB, klasör Bitir&apos;e tıklandığında oluşturulur</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>Yerel arşivler</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>Olayları yerel veritabanına kaydet (ör. yüz algılamaları)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>Yerel depolamayı kullan</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>Veritabanı yolu:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Saklama süresi:</translation>
    </message>
    <message>
        <source>d</source>
        <translation>g</translation>
    </message>
    <message>
        <source>h</source>
        <translation>sa</translation>
    </message>
    <message>
        <source>m</source>
        <translation>dk</translation>
    </message>
    <message>
        <source>s</source>
        <translation>sn</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Klasör seç</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Ayarlar</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Genel</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Kişiselleştirme</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>Sunucuyu başka bir Koravel hesabına bağla...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>Koravel hesabınız yok mu?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Arşiv</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Yol:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Depolama alanı:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>100 GB&apos;ın 10 GB&apos;ı kullanılabilir</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Gelişmiş ayarlar...</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Dil:</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>Koravel Server&apos;ı sistem açılışında başlat</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Yeni güncellemeler olduğunda bildir</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>Simgeyi bildirim alanından kaldır</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>Yerel izleme</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>Parolayı sıfırla</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>Ağ ayarları</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>Yayın portu:</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Varsayılana sıfırla</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Gelişmiş</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation>HTTP proxy</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Sunucu:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Kullanıcı adı:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Parola:</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Web kamerası kayıt ayarları</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Çözünürlük:</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>Video biçimi:</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>Bit hızı:</translation>
    </message>
    <message>
        <source>Mbit/s</source>
        <translation>Mbit/sn</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Kare hızı:</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>İnternet üzerinden veri aktarımında şifrelemeyi etkinleştir</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>Buluta bağlantı her zaman şifrelidir</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>Uzaktan yardımı etkinleştir</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>Yerel olaylar</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analiz</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>Analiz [Eski]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>Hareket algılama günlüğü (beta)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Karenin belirli bir alanında hareket olan videoları aramanızı sağlar.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>Günlük boyutu:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Bu sayfadaki ayarlar yalnızca arşive kayıt etkinken kullanılabilir.&lt;br /&gt;Kaydı &lt;a href=tab.General&gt;genel ayarlar sayfasında&lt;/a&gt; etkinleştirebilirsiniz.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>%1 uygulamasını sistem açılışında başlat</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Yüksek</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Orta</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Düşük</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0,5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>Hesap oluşturun.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;Bu sunucu herhangi bir hesaba bağlı değil.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>Sunucuyu hesabıma bağla...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Bu sunucu &lt;b&gt;%1&lt;/b&gt; hesabına&lt;br/&gt;&lt;b&gt;%2&lt;/b&gt; adıyla bağlı.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>Sunucuyu başka bir hesaba bağla...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>Parola belirle...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Parolayı değiştir...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Yeni parola</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>Not: Bu ayarları yalnızca ne yaptığınızı tam olarak biliyorsanız değiştirin.</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>Not: “Simgeyi bildirim alanından kaldır” seçeneğini seçtiniz. Program sistem tepsisinde görünmeyecek, ana pencere başlangıçta gizlenecek ve hiçbir ileti gösterilmeyecek. Ana pencereyi göstermek için uygulamayı yeniden çalıştırın.</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>Yeniden başlatma gerekli</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>Değişiklik, %1 yeniden başlatıldıktan sonra geçerli olacak.</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>Yerel arşiv</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Klasör seç</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>Düşük</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>sensitivity</comment>
        <translation>Orta</translation>
    </message>
    <message>
        <source>High</source>
        <comment>sensitivity</comment>
        <translation>Yüksek</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Hassasiyet</translation>
    </message>
</context>
<context>
    <name>OnvifCustomEventsDialog</name>
    <message>
        <source>Events</source>
        <translation>Olaylar</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Kaldır</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ayarlar...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Devre dışı bırak</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Etkinleştir</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>Hatalı olay konu adı, lütfen doğru olayı seçin.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>Geçerli yapılandırmayı temizleyip varsayılan yapılandırmaya sıfırlamak istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>Şu olayı kaldırmak istediğinizden emin misiniz?
&quot;%1&quot;</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>ONVIF olayları başarıyla güncellendi</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>ONVIF hizmeti kullanılamıyor veya cihaz ayarları hatalı.</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>ONVIF olay ayarları</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>Bu olay cihaz tarafından desteklenmiyor, cihaz ayarları değiştirilmiş olabilir.</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>Lütfen adı girin.</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>Konu boş.</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>Bilinmeyen veri.</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>Veri değeri boş, lütfen geçerli bir veri değeri girin.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Ad:</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>Konu:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Tür:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Veri:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Değer:</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>Otomatik tekrar:</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>Olay izleyicisini temizle</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Zaman</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>İşlem</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>Konu</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>Kaynaklar</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Veri</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>Olay izlemeyi durdur</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>Olay izlemeyi başlat</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Ekle</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>Kişiselleştirme</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-posta adresi:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Sunucu adı:</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>ör. Yazlık, Personel Bölümü</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Bağla</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>Video sunucum</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Sunucu hesaba bağlanamıyor</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Ağ bağlantısı hatası</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>&lt;b&gt;%1&lt;/b&gt; hesabı yok</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>&lt;b&gt;%1&lt;/b&gt; adlı bir sunucu zaten var</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>Sunucu hesabınıza başarıyla bağlandı.</translation>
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
        <translation>Bu olay cihaz tarafından desteklenmiyor, cihaz ayarları değiştirilmiş olabilir.</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>Yapılandırma dosyasına erişmek için yetki yetersiz.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>%1 yapılandırma dosyası açılamıyor: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>%1 yapılandırma dosyası okunamıyor: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>%1 yapılandırma dosyası bozuk ve kenara taşınamadı. Olduğu gibi bırakıldı; taşıyın veya onarın, ardından programı yeniden başlatın.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>%1 yapılandırma dosyası kullanılamıyor: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>%1 yapılandırma dosyası %2. satırda bozuk ve kullanılamıyor. %3 olarak saklandı. Kurulum sihirbazı ilk çalıştırmadaki gibi başlıyor.</translation>
    </message>
</context>
<context>
    <name>RecordingPage</name>
    <message>
        <source>High</source>
        <translation>Yüksek</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Orta</translation>
    </message>
    <message>
        <source>High+Medium</source>
        <translation>Yüksek+Orta</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Düşük</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>Yüksek+Düşük</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;Uyarı&lt;/b&gt;: Arşiv devre dışı. Video kaydedilmeyecek.</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>devre dışı</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>sürekli</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>dedektör tetiklemeli</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>zamanlamaya göre</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>cihazda depolama</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>Geçerli kayıt modunuz: &lt;b&gt;%1&lt;/b&gt;. Bunu &lt;a href=tab.Recording&gt;kayıt ayarları sayfasında&lt;/a&gt; değiştirebilirsiniz.</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>&lt;b&gt;%1&lt;/b&gt; arşivini silmek istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>Kameraları &lt;b&gt;%1&lt;/b&gt; arşivinden şuraya taşı:</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>&quot;%1&quot; klasörünü kaldır</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>bağlantı reddedildi (%1): adresi ve bağlantı noktasını denetleyin</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>zamanında yanıt yok (%1): kameranın açık ve erişilebilir olduğunu denetleyin</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>bağlandıktan sonra yanıt yok (%1): bağlantı noktasını ve yolu denetleyin</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>kullanıcı adı veya parola reddedildi (%1): kamera ayarlarında denetleyin</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>bu yolda akış yok (%1): adresteki yolu denetleyin</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>kameraya erişilemiyor (%1): ağı ve adresi denetleyin</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>bağlantı kamera tarafından kapatıldı (%1): açık olduğunu denetleyin</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>DVR/NVR ayarları</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ayarlar...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Kaldır</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>Bu DVR/NVR&apos;ı kullan</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>Bu DVR/NVR&apos;ı kullanma</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Bu kamerayı kullan</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Bu kamerayı kullanma</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Önizleme...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>DVR/NVR ekle...</translation>
    </message>
    <message>
        <source>DVR/NVR</source>
        <translation>DVR/NVR</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>%1 ve tüm kanallarını kaldırmak istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>DVRs/NVRs</source>
        <translation>DVR&apos;lar/NVR&apos;lar</translation>
    </message>
</context>
<context>
    <name>RosterTreeIpcamCategory</name>
    <message>
        <source>Settings...</source>
        <translation>Ayarlar...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Kaldır</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Bu kamerayı kullan</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Bu kamerayı kullanma</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Önizleme...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>IP kamera ekle...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>%1 öğesini kaldırmak istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>IP cameras</source>
        <translation>IP kameralar</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - oynatılmıyor: %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Preview...</source>
        <translation>Önizleme...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Ayarlar...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Bu kamerayı kullan</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Bu kamerayı kullanma</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Kaldır</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>Ses girişini ayarla</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>Ayarlanmadı</translation>
    </message>
    <message>
        <source>Webcams</source>
        <translation>Web kameraları</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
    <message>
        <source>&amp;Show</source>
        <translation>&amp;Göster</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>Ç&amp;alıştır</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>A&amp;yarlar...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>Kurulum &amp;sihirbazı...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>&amp;Koravel hakkında...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Hakkında...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>Çı&amp;kış</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>G&amp;üncellemeleri denetle...</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>&amp;Yerel adres...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>H&amp;esap...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Koravel hesabınıza gidin</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Hata ayıklama</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>IP kamera ekle...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>DVR/NVR ekle...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>Cihaz ara...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Cihaz ekle</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>&amp;Gizle</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Genel</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Yardım</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Hakkında...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Telif hakkı &amp;copy; %3 Koravel.&lt;br/&gt;Tüm hakları saklıdır.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>%1 başlatılamıyor.</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>Ayarlar %1 konumuna yazılamadı.</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>Sunucu başlatıldı.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to stop the service.</source>
        <translation>Hizmeti durdurmak için yeterli yetkiniz yok.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>%1 durdurulamıyor.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Not:&lt;/b&gt; Uygulamadan çıktıktan sonra video sunucusu arka planda çalışmaya devam edecek.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>Video sunucusu şu anda çalışıyor. Çıkmadan önce durdurmak istiyor musunuz?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>Video sunucusunu durdur ve çık</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>Video sunucusunu durdurmadan çık</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>Video sunucusu çalışsın ve çık</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>Hizmet silinmek üzere işaretlendi. Bilgisayarınızı yeniden başlatıp %1 uygulamasını tekrar başlatmayı deneyin.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>Hizmeti başlatmak için yeterli yetkiniz yok.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>Video arşivi yolu hatalı veya arşiv klasörüne yazılamıyor.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Yerel izleme için gereken ağ portlarını başka bir program kullanıyor.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Bir güvenlik duvarı veya virüsten koruma yazılımı %1 uygulamasını engelliyor.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>En olası neden:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>En olası nedenler:</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>Sistemin iş parçacığı sınırına ulaşıldı: sunucu yeni bir iş parçacığı başlatamadı.</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>&quot;%1&quot; arşivi hiçbir şey kaydetmiyor: %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>Başka bir program yerel izlemenin ihtiyaç duyduğu %1 bağlantı noktasını kullanıyor. O programı durdurun ya da Koravel Server&apos;dan çıkın, %2 dosyasının &quot;localView&quot; bölümünde &quot;streamerPort&quot; olarak başka bir bağlantı noktası ayarlayın ve yeniden başlatın.</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>&quot;archive&quot; bölümü</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>&quot;archives&quot; içindeki bu klasörün girdisi</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>%1 diski neredeyse dolu: %2 boş, arşivin sistem için boş bıraktığı %3 alanın yarısından az.</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>O diskte yer açın ya da Koravel Server&apos;dan çıkın, %2 dosyasındaki %1 içinde &quot;criticalAvailDiskSpace&quot; (MB) değerini düşürün ve yeniden başlatın.</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>%1 diski dolu: %3 alanın %2 kadarı boş. O diskte yer açın.</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Cihazlar</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A camera that does not play, in the tray&apos;s tooltip and balloon: %1 its name, %2 why.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first cameras that do not play in the tray&apos;s tooltip: %1 how many more do not.</extracomment>
        <translation>... ve %1 tane daha</translation>
    </message>
</context>
<context>
    <name>ScheduleCanvas</name>
    <message>
        <source>Mon</source>
        <translation>Pzt</translation>
    </message>
    <message>
        <source>Tue</source>
        <translation>Sal</translation>
    </message>
    <message>
        <source>Wed</source>
        <translation>Çar</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>Per</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>Cum</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>Cmt</translation>
    </message>
    <message>
        <source>Sun</source>
        <translation>Paz</translation>
    </message>
</context>
<context>
    <name>SchedulePage</name>
    <message>
        <source>Settings on this page take effect only when the recording mode is &lt;b&gt;by schedule&lt;/b&gt;.</source>
        <translation>Bu sayfadaki ayarlar yalnızca kayıt modu &lt;b&gt;zamanlamaya göre&lt;/b&gt; olduğunda geçerlidir.</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>%1 kurulum sihirbazı</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>Koravel Server yapılandırmasını buluttan geri yüklemek için&lt;br/&gt;Koravel hesabınızın e-posta adresini ve parolasını girin.</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>Yapılandırmanın kopyalanacağı Koravel hesabının e-posta adresini ve parolasını girin.</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>Kurulum durdurulsun mu?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>Kurulum seçeneğini belirleyin</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Koravel hesabınız</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Koravel&apos;e kaydolun</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>Kameralarınızı bağlayın</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Kameralar</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>Arşiv ayarları</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>Kurulum tamamlandı</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>Kullanılabilir yapılandırmalar</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>Yapılandırma geri yüklendi</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>Hangi hesaptan kopyalansın?</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>Yapılandırma kopyalandı</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Gelişmiş bilgisayarlı görü algoritmamız gelen video ve sesi analiz eder.&lt;br/&gt;Tüm şüpheli hareketler ve sesler arşive kaydedilir.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>Arşive kaydı etkinleştir.</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Yol:</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>100 GB&apos;ın 10 GB&apos;ı kullanılabilir</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Depolama alanı:</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Gelişmiş ayarlar...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;Güvenilirliği artırmak için bulut arşivi seçeneğini etkinleştirmenizi öneririz. Bunu kurulum tamamlandıktan sonra Koravel hesabınızda yapabilirsiniz.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Klasör seç</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>Sihirbaz sayfası</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Cihazlar aranıyor...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Hiç cihaz bulunamadı. &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Yeniden aramayı&lt;/span&gt;&lt;/a&gt; deneyin veya bir IP kamera ya da DVR/NVR&apos;ı elle ekleyin.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Bu cihazlar otomatik olarak algılandı. İhtiyacınız olan cihaz listede yoksa elle eklemeyi deneyin.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Yeniden ara</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>IP kamera ekle</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>DVR/NVR ekle</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Ayarlar</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Uyarı</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>Listeden hiç kamera seçmediniz. Devam etmek istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Kameralar</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Sonraki adımda Koravel kullanılabilir cihazları arayacak.&lt;br/&gt;Tüm web kameralarınızın, IP kameralarınızın ve DVR/NVR&apos;larınızın bağlı olduğundan emin olun.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Listeden bir Koravel Server yapılandırması seçin.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Geri yüklenecek Koravel Server yapılandırması yok.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>online</source>
        <translation>çevrimiçi</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>çevrimdışı</translation>
    </message>
    <message>
        <source>The server with the selected configuration is connected to the cloud. Restoring that configuration may cause errors. Are you sure you want to continue?</source>
        <translation>Seçilen yapılandırmaya sahip sunucu buluta bağlı. Bu yapılandırmayı geri yüklemek hatalara yol açabilir. Devam etmek istediğinizden emin misiniz?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>Seçilen yapılandırmadaki arşiv ayarları hatalı. Bunları kullanmak sisteminizi kararsız hale getirebilir. Arşiv devre dışı olarak devam etmek ister misiniz?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>Yapılandırmalar</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ağ hatası.&lt;/p&gt;&lt;p&gt;Lütfen ağ bağlantınızı kontrol edin.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Yetkilendirme...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;E-posta adresi veya parola yanlış.&lt;/p&gt;&lt;p&gt;Lütfen klavye düzeninizi ve Caps Lock tuşunu kontrol edin.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel bulutunda kullanılabilir Koravel Server yapılandırmaları aranıyor...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server yapılandırmaları yüklenemedi.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-posta adresi:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Parola:</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Kopyalanacak Koravel Server yapılandırması yok.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>Kaynak sunucu ile hedef sunucu aynı</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Henüz bir Koravel hesabı oluşturmamışsınız gibi görünüyor.&lt;br/&gt;Oluşturmak için lütfen e-posta adresinizi ve parolanızı girin. Bu arada, ücretsizdir.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-posta adresi:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Parola:</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>Parolayı yeniden girin:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Hizmet Koşulları&lt;/span&gt;&lt;/a&gt;&apos;nı ve &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Gizlilik Politikası&lt;/span&gt;&lt;/a&gt;&apos;nı kabul ediyorum&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>Parolalarınız eşleşmiyor.</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>Önemli:</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>Lütfen e-posta adresinizi doğru girdiğinizden emin olun. Aksi halde bildirim alamaz ve ayarlarınızın bir kısmını yönetemezsiniz. Devam edilsin mi?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Koravel hesabı oluşturulamıyor</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Ağ bağlantısı hatası</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>&lt;b&gt;%1&lt;/b&gt; adlı bir hesap zaten var</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Sunucu Koravel hesabına bağlanamıyor</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Koravel hesabınız oluşturuluyor...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;Tebrikler!&lt;/b&gt;&lt;br/&gt;%1 kuruldu ve kullanıma hazır.</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Koravel hesabınızda oturum açın</translation>
    </message>
</context>
<context>
    <name>SetupWizardHeaderWidget</name>
    <message>
        <source>Step %1</source>
        <translation>Adım %1</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Adım %1 / %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>Yeni yapılandırma</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>Yeni bir sunucu oluşturun, kameraları bulun ve arşivi yapılandırın.</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>Yapılandırmayı geri yükle</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>Daha önce yapılandırılmış bir sunucunun mevcut yapılandırmasını kullanın.</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>Yapılandırmayı kopyala</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>Mevcut bir yapılandırmadan hızla yeni bir yapılandırma oluşturun.</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Ağ bağlantısı hatası</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>&lt;b&gt;%1&lt;/b&gt; hesabı yok</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>&lt;b&gt;%1&lt;/b&gt; adlı bir sunucu zaten var</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Lütfen Koravel hesabınızla ilişkili e-posta adresini girin.&lt;/p&gt;&lt;p&gt;Henüz kayıt olmadıysanız otomatik olarak bir Koravel hesabı oluşturulur.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>E-posta adresi:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Ev</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Ofis</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Mağaza</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>Şantiye</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>Oyun odası</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>Oturma odası</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>Mutfak</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>Yatak odası</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Sokak</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>Evcil hayvan alanı</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>Kamera konumu</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Konum:</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>Hesap olmadan kullan</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>Yalnızca bu bilgisayarda izleyin ve kaydedin; oynatıcılar sunucuya yerel adresinden ulaşır (Yardım, Yerel adres...)</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Sunucu hesaba bağlanamıyor</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>Sunucu Koravel hesabınıza bağlanıyor...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Yapılandırmayı uygulamak için Bitir&apos;e tıklayın.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>Bulut video izleme hizmetimizi kullanarak</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>nerede olursanız olun kameralarınıza ve kayıtlarınıza İnternet üzerinden erişebilirsiniz.</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>Kolay</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>kurulum</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>Hareket ve ses </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>bildirimleri</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Bulut</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>kayıt</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Her yerden</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>izleyin</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>Bu web kamerasından video yakalama başlatılamıyor:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>Bu web kameralarından video yakalama başlatılamıyor:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Web kameralarınızı kullanıyor olabilecek diğer programları kapatmayı veya bir web kamerasını birden çok uygulamanın paylaşmasını sağlayan bir yazılım yüklemeyi deneyin (ör. &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</translation>
    </message>
</context>
<context>
    <name>StringRequestDialog</name>
    <message>
        <source>Substreams</source>
        <translation>Alt akışlar</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no scheme, such as rtsp:// or http://.</source>
        <translation>&quot;%1&quot; bir şema içermiyor (ör. rtsp:// veya http://).</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>&quot;%1&quot; portu 1 ile 65535 arasında bir sayı değil.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>&quot;%1&quot; geçerli bir URL değil: %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>Alt akış düzenleyici</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>Alt akışlar</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>&quot;%1&quot; URL&apos;si kullanılamıyor. %2</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>Akış URL&apos;lerini eşzamanlı düzenleme</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>Akış URL&apos;lerini bağımsız düzenleme</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Durduruldu</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Çalıştırılıyor</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>Çalışıyor | Buluta bağlı</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>Çalışıyor | Bulut bağlantısı yok</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Durduruluyor</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(Koravel&apos;e bağlı değil)&lt;/i&gt;</translation>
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
        <translation>Ses algılamayı etkinleştir</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Tetikleme eşiği&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>Hareket algılamayı etkinleştir</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>Yazılımsal hareket dedektörünü kullan</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Olaylar</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Hassasiyet&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Hareket algılama dışında bırakılan alanlar&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>Tüm alanları kaldır</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>PTZ&apos;yi etkinleştir</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>URL&apos;yi düzenle</translation>
    </message>
</context>
<context>
    <name>Ui::PtzWidget</name>
    <message>
        <source>Zoom in</source>
        <translation>Yakınlaştır</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Uzaklaştır</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>Devriye</translation>
    </message>
</context>
<context>
    <name>Ui::RecordingPage</name>
    <message>
        <source>Icon</source>
        <translation>Simge</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Arşiv</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Mod&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Devre dışı</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Bu kameradan video kaydetme&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Sürekli</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Bu kameradan sürekli video kaydet&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>Dedektör tetiklendiğinde</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;&lt;a href=&quot;tab.MotionDetector&quot;&gt;Hareket&lt;/a&gt; ve/veya &lt;a href=&quot;tab.AudioDetector&quot;&gt;ses&lt;/a&gt; dedektörü tetiklendiğinde video kaydet&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>Zamanlamaya göre</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Kayıt ayarlarını &lt;a href=&quot;tab.Schedule&quot;&gt;zamanlamaya&lt;/a&gt; göre yapın&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>Zamanlama ayarları</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>Cihazda depolama</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Cihazın yerel arşivini kullan (ör. SD kart)&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Ayarlar&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>Kayıt kalitesi:</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>Arşiv:</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>Arşiv saat dilimi düzeltmesi</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>Arşiv zamanıyla ilgili sorun yaşıyorsanız bu seçeneği deneyin.</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>Dedektör tetiklemeli</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Sürekli</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Kaydı devre dışı bırak</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Düzenle...</translation>
    </message>
</context>
<context>
    <name>Ui::ScheduleSetupDialog</name>
    <message>
        <source>Scheduled recording settings</source>
        <translation>Zamanlanmış kayıt ayarları</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 saat</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 dakika</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 dakika</translation>
    </message>
    <message>
        <source>Detector triggered</source>
        <translation>Dedektör tetiklemeli</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>Hareket algılandığında kayıt</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Sürekli</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>Sürekli kayıt</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>Kamerayı kapat</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Kaydı devre dışı bırak</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>Olay ara...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ekle</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>ONVIF olayı ekle</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Sıfırla</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>Yapılandırılmış filtreleri sıfırla</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Yapılandırmayı güncelle</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>ONVIF cihaz yapılandırmasını güncelle</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>Simge</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Metin</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Güncelleme bilgisi kullanılamıyor.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 güncel.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 uygulamasının yeni bir sürümü mevcut (%2).&lt;br/&gt;&lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt; adresinden indirebilirsiniz.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>güncelleme sunucusuna (%1) ulaşılamadı. Ağ bağlantısını ve Ayarlar&apos;daki proxy&apos;yi denetleyip yeniden deneyin.</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>güncelleme sunucusu (%1) kullanılabilir bir yanıt vermedi. Daha sonra yeniden deneyin.</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>Checking for updates...</source>
        <translation>Güncellemeler denetleniyor...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Güncelleme denetimi başarısız oldu: %1&lt;/p&gt;</translation>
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
        <translation>kodek:</translation>
    </message>
    <message>
        <source>resolution:</source>
        <translation>çözünürlük:</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>Ses yok</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>örnek biçimi:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Ses</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>örnekleme hızı:</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>kanallar:</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>%1 dışında bir video kodeki kullanmak CPU yükünü artırabilir.</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Cihaz bilgileri alınıyor...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;Yok&gt;</translation>
    </message>
</context>
</TS>
