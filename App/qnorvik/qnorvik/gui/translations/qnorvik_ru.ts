<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Старт</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>&amp;Запуск...</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Стоп</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>&amp;Остановка...</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>Кадр</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Ядро</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>Предел FPS (0 = без ограничения):</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>Поток:</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>Мин. ширина входного кадра:</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>Мин. высота входного кадра:</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>Предел ширины при уменьшении:</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>Подсчёт FPS:</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>Период отчёта о FPS:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>мс</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Высокое</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Среднее</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Низкое</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceBestShot</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>Лучший снимок лица</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Папка вывода:</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Путь к данным Photomaker:</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>Макс. число файлов:</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>Макс. кадров без обнаружения:</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>Мин. масштаб лица:</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>Макс. масштаб лица:</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>Мин. уверенность детектора:</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>Макс. порог поворота:</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>Мин. порог оценки лучшего снимка:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Выбрать папку</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>Лица</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Папка вывода:</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>Выходные данные модуля, например изображения обнаруженных лиц, будут сохраняться в этой папке</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>Локальное автоматическое сравнение лиц</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>База данных в памяти:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Расположение:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Срок хранения:</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>Предел совпадений:</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>Порог совпадения:</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>Изображения обнаруженных лиц</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>Сохранять изображения обнаруженных лиц в папку вывода</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>Сохранять изображения</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>Удалять сохранённые изображения лиц из папки вывода при запуске</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>Очищать изображения при запуске</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>Распознавание лиц</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>Пол, возраст и этническая принадлежность</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>Определять демографию</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>Радость, грусть, гнев, удивление и т. д.</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>Определять эмоции</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>Головной убор, очки, тип растительности на лице</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>Определять атрибуты лица</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>Трекинг лиц</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>Политика событий обнаружения лиц:</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>Макс. задержка отчёта о начале трека:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Только для политик &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Быстрый отчёт о начале&amp;quot;&lt;/span&gt; и &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Периодический отчёт&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>Период отчёта о треке:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Только для политики &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Периодический отчёт&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>Размер обнаруживаемого лица (процент от ширины и высоты кадра)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>Минимум:</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>Лица шириной меньше этого значения не будут обнаруживаться</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>Лица высотой меньше этого значения не будут обнаруживаться</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Максимум:</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>Лица шириной больше этого значения не будут обнаруживаться</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>Лица высотой больше этого значения не будут обнаруживаться</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>Использовать фильтрацию для уменьшения числа ложных срабатываний</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>Фильтрация ложных срабатываний</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>Порог уверенности:</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>Чем выше значение, тем меньше ложных срабатываний, но и меньше верных обнаружений</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>Сбросить настройки по умолчанию</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>Ждать окончания трека</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>Создавать одно событие обнаружения на каждое лицо, когда лицо покинуло кадр. Лучший снимок выбирается из всех снимков лица за время трекинга.</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>Быстрый отчёт о начале</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>Создавать два события на каждое лицо: одно в начале трекинга (не позднее макс. задержки отчёта о начале трека) и одно после того, как лицо покинуло кадр.</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>Периодический отчёт</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>Создавать несколько событий на каждое лицо. Первое создаётся в начале трекинга, последующие — при нахождении нового лучшего снимка, но не чаще периода отчёта о треке.</translation>
    </message>
    <message>
        <source>d</source>
        <translation>д</translation>
    </message>
    <message>
        <source>h</source>
        <translation>ч</translation>
    </message>
    <message>
        <source>m</source>
        <translation>мин</translation>
    </message>
    <message>
        <source>s</source>
        <translation>с</translation>
    </message>
    <message>
        <source>&lt;i&gt;%1&lt;/i&gt; package is not installed</source>
        <translation>Пакет &lt;i&gt;%1&lt;/i&gt; не установлен</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>Модуль недоступен</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Выбрать папку</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>Сохранение кадров</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Папка вывода:</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Включено</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>Префикс файла:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Выбрать папку</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>Модули аналитики</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Общие</translation>
    </message>
</context>
<context>
    <name>AnalyticsTampering</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>Саботаж</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>Детектор полного закрытия</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>Детектор частичного закрытия</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>Детектор расфокусировки</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>Чувствительность к полному закрытию:</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>Чувствительность к частичному закрытию:</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>Чувствительность к расфокусировке:</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>Период отчёта о событиях (в миллисекундах):</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>Кадр</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Дополнительно</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>Эмоции: определять только радость (улыбки)</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>Алгоритм обнаружения треков</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>Алгоритм обнаружения точек</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>Период обнаружения при трекинге</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>Настройки архива</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Имя:</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>Использовать архив</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Путь:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Место для хранения:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>ГБ</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>Доступно 10 из 100 ГБ</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>По умолчанию</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>Использовать архив «%1» по умолчанию</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>Настройки архива [по умолчанию]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>Не указано имя архива.</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>Недопустимый путь к локальному архиву</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>Папка «%1» уже используется для архива &lt;b&gt;%2&lt;/b&gt;. Выберите другую папку.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Выбрать папку</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>Неверный путь к архиву</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Папка архива недоступна для чтения</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Папка архива недоступна для записи</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>Папка %1 не существует</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 не является папкой</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>Не удаётся определить свободное место в %1</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>Доступно %1 из %2</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 ГБ</translation>
    </message>
    <message>
        <source>Set &quot;Storage space&quot; to %1 or less, or choose a folder on a larger disk.</source>
        <translation>Укажите в поле «Место для хранения» не больше %1 или выберите папку на диске большего размера.</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>Выберите папку на диске, где больше свободного места, или освободите место на этом диске.</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>Выберите существующую папку, доступную Koravel Server для чтения и записи.</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>Всё равно применить эти настройки?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>Место для хранения архива, %1, не помещается в %2, доступные на диске папки %3 (всего %4), из которых сервер оставляет свободными %5.</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>Низкий</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>Средний</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>Высокий</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>Порог срабатывания</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>Окно просмотра</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Настройки...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Качество:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Закрыть</translation>
    </message>
    <message>
        <source>High</source>
        <comment>stream quality</comment>
        <translation>Высокое</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>stream quality</comment>
        <translation>Среднее</translation>
    </message>
    <message>
        <source>Low</source>
        <comment>stream quality</comment>
        <translation>Низкое</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>Для просмотра</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>Видео недоступно</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>Видео недоступно: %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>Сведения об устройстве</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>Производитель</translation>
    </message>
    <message>
        <source>Model description</source>
        <translation>Описание модели</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>Название модели</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>URL для настройки</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device discovery</source>
        <translation>Поиск устройств</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>Обновить список устройств</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Добавить...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Сведения</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>Открыть страницу настройки</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>Список устройств обновляется...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Настройки...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>Неизвестное устройство</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Найденные устройства</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Camera settings</source>
        <translation>Настройки камеры</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Имя:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Общие</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>Детектор движения</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>Детектор звука</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Расписание</translation>
    </message>
    <message>
        <source>PTZ</source>
        <translation>PTZ</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Аналитика</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Не использовать камеру</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Использовать камеру</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>Поля, выделенные &lt;span style=&quot;background-color: #ff8888;&quot;&gt;красным&lt;/span&gt;, не могут быть пустыми.</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>Другое устройство тоже называется &quot;%1&quot;: список устройств и локальные адреса покажут оба под этим именем.</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Производитель и модель&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>Производитель:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Модель:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Каналы:</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Сеть&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Просмотр</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Изменить URL</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Пользователь:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Обновить конфигурацию</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Звук&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>Источник звука:</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Просмотр...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>Дополнительные настройки</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>Использовать поток просмотра</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Канал:</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>Нестандартный порт для приёма видео и звука:</translation>
    </message>
    <message>
        <source>RTSP transport:</source>
        <translation>Транспорт RTSP:</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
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
        <translation>Камера %1</translation>
    </message>
    <message>
        <source>Edit URL...</source>
        <translation>Изменить URL...</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>Копировать URL</translation>
    </message>
    <message>
        <source>Open in browser...</source>
        <translation>Открыть в браузере...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;Другой производитель&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>HTTP-порт:</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>Использовать HTTPS</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>Устройство поддерживает протокол %1.
Обновите конфигурацию, чтобы получить доступ к расширенным возможностям устройства.</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>Встроенный микрофон (если есть)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;По умолчанию&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>В новой конфигурации меньше доступных каналов, чем в предыдущей. Применить новую конфигурацию?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Неверное имя пользователя или пароль</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>Устройство не поддерживает ONVIF, или настройки устройства неверны.
Проверьте настройки устройства и повторите попытку.</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>Использовать GPU для транскодирования видео</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Транскодирование на GPU не настроено.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Ваша конфигурация оборудования не поддерживается.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Транскодирование на GPU настроено.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Обновить конфигурацию</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>Проверка возможностей оборудования...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>Ошибка при настройке транскодирования на GPU.</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>Живое видео «%1» (FLV): %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>Просмотр «%1» (JPEG): %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Локальный адрес</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>Локальный просмотр отключён: плееры не могут обращаться к камерам этого сервера по HTTP. Его включает кнопка «Использовать без аккаунта» в мастере настройки.</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>Плееры на этом компьютере (ffplay, mpv, VLC) открывают эти адреса, пока сервер работает. Токен в них — пароль локального просмотра: никому его не сообщайте.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation>Адреса</translation>
    </message>
</context>
<context>
    <name>LocalArchiveManager</name>
    <message>
        <source>Local archive manager</source>
        <translation>Управление локальными архивами</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Добавить...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>Ошибка при удалении «%1»</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>Неверный путь к архиву</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Папка архива недоступна для чтения</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Папка архива недоступна для записи</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 ГБ</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Путь</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>Локальный архив %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>Архив &lt;b&gt;%1&lt;/b&gt; используется камерами, и нет другого архива, куда их можно перенести.</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 ГБ, папка будет создана по нажатию «Готово»</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>Локальные архивы</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>Сохранять события в локальную базу данных (например, обнаружения лиц)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>Локальное хранилище</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>Путь к базе данных:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Срок хранения:</translation>
    </message>
    <message>
        <source>d</source>
        <translation>д</translation>
    </message>
    <message>
        <source>h</source>
        <translation>ч</translation>
    </message>
    <message>
        <source>m</source>
        <translation>мин</translation>
    </message>
    <message>
        <source>s</source>
        <translation>с</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Выбрать папку</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Общие</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Персонализация</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>Привязать сервер к другому аккаунту Koravel...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>Нет аккаунта Koravel?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Архив</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Путь:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Место для хранения:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>ГБ</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>Доступно 10 из 100 ГБ</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Дополнительные настройки...</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Язык:</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>Запускать Koravel Server при запуске системы</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Сообщать о новых обновлениях</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>Убрать значок из области уведомлений</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>Локальный просмотр</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>Сбросить пароль</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>Настройки сети</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>Порт стримера:</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>По умолчанию</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Дополнительно</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation>HTTP-прокси</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Хост:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Порт:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Пользователь:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Настройки записи с веб-камер</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Разрешение:</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>Формат видео:</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>Битрейт:</translation>
    </message>
    <message>
        <source>Mbit/s</source>
        <translation>Мбит/с</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Частота кадров:</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>к/с</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>Шифровать данные, передаваемые через Интернет</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>Связь с облаком всегда зашифрована</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>Разрешить удалённую помощь</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>Локальные события</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Аналитика</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>Аналитика [устар.]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>Журнал детекции движения (бета)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Позволяет искать видео с движением в заданной области кадра.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>Размер журнала:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>МБ</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Настройки на этой странице доступны, только когда включена запись в архив.&lt;br /&gt;Включить её можно на &lt;a href=tab.General&gt;странице общих настроек&lt;/a&gt;.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>Запускать %1 при запуске системы</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Высокое</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Среднее</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Низкое</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0,5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>Создайте его.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;Этот сервер не привязан ни к одному аккаунту.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>Привязать сервер к моему аккаунту...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Этот сервер привязан к &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;под именем &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>Привязать сервер к другому аккаунту...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>Задать пароль...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Изменить пароль...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Новый пароль</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>Внимание: меняйте эти настройки, только если точно знаете, что делаете.</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>Внимание: выбран параметр «Убрать значок из области уведомлений». Программа не будет отображаться в системном трее, главное окно будет скрыто при запуске, а сообщения не будут показываться. Чтобы открыть главное окно, запустите приложение ещё раз.</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>Требуется перезапуск</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>Изменение вступит в силу после перезапуска %1.</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>Локальный архив</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Выбрать папку</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>Низкая</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>sensitivity</comment>
        <translation>Средняя</translation>
    </message>
    <message>
        <source>High</source>
        <comment>sensitivity</comment>
        <translation>Высокая</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Чувствительность</translation>
    </message>
</context>
<context>
    <name>OnvifCustomEventsDialog</name>
    <message>
        <source>Events</source>
        <translation>События</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Настройки...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Отключить</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Включить</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>Неверное имя темы события. Выберите правильное событие.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>Очистить текущую конфигурацию и вернуть конфигурацию по умолчанию?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>Удалить событие
«%1»?</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>События ONVIF успешно обновлены</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>Служба ONVIF недоступна, или настройки устройства неверны.</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>Настройки события ONVIF</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>Событие не поддерживается устройством; возможно, настройки устройства были изменены.</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>Введите имя.</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>Тема не указана.</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>Неизвестные данные.</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>Значение данных не указано. Введите допустимое значение.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Имя:</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>Тема:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Тип:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Данные:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Значение:</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>Автоповтор:</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>Очистить монитор событий</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Операция</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>Тема</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>Источники</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Данные</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>Остановить мониторинг событий</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>Начать мониторинг событий</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Добавить</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>Персонализация</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Адрес эл. почты:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Имя сервера:</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>например: Дача, Отдел кадров</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Привязать</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>Мой видеосервер</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Не удалось привязать сервер к аккаунту</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Ошибка сетевого подключения</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Аккаунта &lt;b&gt;%1&lt;/b&gt; не существует</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Сервер с именем &lt;b&gt;%1&lt;/b&gt; уже существует</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>Сервер успешно привязан к вашему аккаунту.</translation>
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
        <translation>Событие не поддерживается устройством; возможно, настройки устройства были изменены.</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>Недостаточно прав для доступа к файлу конфигурации.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>Не удаётся открыть файл конфигурации %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>Не удаётся прочитать файл конфигурации %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>Файл конфигурации %1 повреждён, и его не удалось переместить. Он оставлен без изменений; переместите или исправьте его, затем снова запустите программу.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>Невозможно использовать файл конфигурации %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>Файл конфигурации %1 повреждён в строке %2 и не может быть использован. Он сохранён как %3. Мастер настройки запускается, как при первом запуске.</translation>
    </message>
</context>
<context>
    <name>RecordingPage</name>
    <message>
        <source>High</source>
        <translation>Высокое</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Среднее</translation>
    </message>
    <message>
        <source>High+Medium</source>
        <translation>Высокое+среднее</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Низкое</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>Высокое+низкое</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;Внимание&lt;/b&gt;: архив отключён. Видео не будет записываться.</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>отключена</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>постоянная</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>по детектору</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>по расписанию</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>на устройство</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>Текущий режим записи: &lt;b&gt;%1&lt;/b&gt;. Изменить его можно на &lt;a href=tab.Recording&gt;странице настроек записи&lt;/a&gt;.</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>Удалить архив &lt;b&gt;%1&lt;/b&gt;?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>Перенести камеры из архива &lt;b&gt;%1&lt;/b&gt; в</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>Удалить папку «%1»</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>соединение отклонено (%1): проверьте адрес и порт</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>нет ответа вовремя (%1): проверьте, что камера включена и доступна</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>нет ответа после подключения (%1): проверьте порт и путь</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>имя пользователя или пароль отклонены (%1): проверьте их в настройках камеры</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>нет потока по этому пути (%1): проверьте путь в адресе</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>камера недоступна (%1): проверьте сеть и адрес</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>соединение закрыто камерой (%1): проверьте, что она включена</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>Настройки видеорегистратора</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Настройки...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>Использовать видеорегистратор</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>Не использовать видеорегистратор</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Использовать камеру</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Не использовать камеру</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Просмотр...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Добавить видеорегистратор...</translation>
    </message>
    <message>
        <source>DVR/NVR</source>
        <translation>Видеорегистратор</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>Удалить %1 со всеми каналами?</translation>
    </message>
    <message>
        <source>DVRs/NVRs</source>
        <translation>Видеорегистраторы</translation>
    </message>
</context>
<context>
    <name>RosterTreeIpcamCategory</name>
    <message>
        <source>Settings...</source>
        <translation>Настройки...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Использовать камеру</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Не использовать камеру</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Просмотр...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Добавить IP-камеру...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>Удалить %1?</translation>
    </message>
    <message>
        <source>IP cameras</source>
        <translation>IP-камеры</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - не воспроизводится: %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Preview...</source>
        <translation>Просмотр...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Настройки...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Использовать камеру</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Не использовать камеру</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>Выбрать аудиовход</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>Не задан</translation>
    </message>
    <message>
        <source>Webcams</source>
        <translation>Веб-камеры</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
    <message>
        <source>&amp;Show</source>
        <translation>По&amp;казать</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Старт</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>&amp;Настройки...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>&amp;Мастер настройки...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>О &amp;Koravel...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>О про&amp;грамме...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Выход</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>Проверить о&amp;бновления...</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>&amp;Локальный адрес...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>&amp;Аккаунт...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Перейти в аккаунт Koravel</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Отладка</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Добавить IP-камеру...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Добавить видеорегистратор...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>Поиск устройств...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>Скр&amp;ыть</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Общие</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Справка</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>О программе...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Все права защищены.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>Не удаётся запустить %1.</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>Не удалось записать настройки в %1.</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>Сервер запущен.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to stop the service.</source>
        <translation>Недостаточно прав для остановки службы.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>Не удаётся остановить %1.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Примечание:&lt;/b&gt; видеосервер продолжит работать в фоновом режиме после выхода из приложения.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>Видеосервер сейчас работает. Остановить его перед выходом?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>Остановить видеосервер и выйти</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>Выйти, не останавливая видеосервер</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>Оставить видеосервер работать и выйти</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>Служба помечена для удаления. Перезагрузите компьютер и снова запустите %1.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>Недостаточно прав для запуска службы.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>Путь к видеоархиву неверен, или папка архива недоступна для записи.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Сетевые порты, необходимые для локального просмотра, заняты другой программой.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Брандмауэр или антивирус блокирует %1.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>Наиболее вероятная причина:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Наиболее вероятные причины:</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>Достигнут системный предел числа потоков: сервер не смог запустить ещё один.</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>Архив &quot;%1&quot; ничего не записывает: %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>Другая программа использует порт %1, нужный для локального просмотра. Остановите эту программу или выйдите из Koravel Server, укажите другой порт в &quot;streamerPort&quot; раздела &quot;localView&quot; файла %2 и запустите его снова.</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>разделе «archive»</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>записи этой папки в «archives»</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>диск папки %1 почти заполнен: свободно %2, меньше половины от %3, которые архив оставляет свободными для системы.</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>Освободите место на этом диске или выйдите из Koravel Server, уменьшите «criticalAvailDiskSpace» (в МБ) в %1 файла %2 и запустите его снова.</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>диск папки %1 заполнен: свободно %2 из %3. Освободите место на этом диске.</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Устройства</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A camera that does not play, in the tray&apos;s tooltip and balloon: %1 its name, %2 why.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first cameras that do not play in the tray&apos;s tooltip: %1 how many more do not.</extracomment>
        <translation>... и ещё %1</translation>
    </message>
</context>
<context>
    <name>ScheduleCanvas</name>
    <message>
        <source>Mon</source>
        <translation>Пн</translation>
    </message>
    <message>
        <source>Tue</source>
        <translation>Вт</translation>
    </message>
    <message>
        <source>Wed</source>
        <translation>Ср</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>Чт</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>Пт</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>Сб</translation>
    </message>
    <message>
        <source>Sun</source>
        <translation>Вс</translation>
    </message>
</context>
<context>
    <name>SchedulePage</name>
    <message>
        <source>Settings on this page take effect only when the recording mode is &lt;b&gt;by schedule&lt;/b&gt;.</source>
        <translation>Настройки на этой странице действуют, только когда выбран режим записи &lt;b&gt;по расписанию&lt;/b&gt;.</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>Мастер настройки %1</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>Чтобы восстановить конфигурацию Koravel Server из облака,&lt;br/&gt;введите адрес эл. почты и пароль аккаунта Koravel.</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>Введите адрес эл. почты и пароль аккаунта Koravel, из которого будет скопирована конфигурация.</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>Прервать настройку?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>Выберите вариант настройки</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Ваш аккаунт Koravel</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Регистрация в Koravel</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>Подключите камеры</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Камеры</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>Настройки архива</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>Установка завершена</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>Доступные конфигурации</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>Конфигурация восстановлена</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>Откуда копировать?</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>Конфигурация скопирована</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Наш передовой алгоритм компьютерного зрения анализирует входящее видео и звук.&lt;br/&gt;Всё подозрительное движение и шумы будут записаны в архив.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>Включить запись в архив.</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Путь:</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>Доступно 10 из 100 ГБ</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>ГБ</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Место для хранения:</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Дополнительные настройки...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;Для большей надёжности рекомендуем включить облачный архив. Это можно сделать в аккаунте Koravel после завершения установки.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Выбрать папку</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>Страница мастера</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Поиск устройств...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Устройства не найдены. Попробуйте &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;повторить поиск&lt;/span&gt;&lt;/a&gt; или добавьте IP-камеру или видеорегистратор вручную.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Эти устройства обнаружены автоматически. Если нужного устройства нет в списке, добавьте его вручную.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Повторить поиск</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>Добавить IP-камеру</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>Добавить DVR/NVR</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>Вы не выбрали ни одной камеры из списка. Продолжить?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Камеры</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;На следующем шаге Koravel выполнит поиск доступных устройств.&lt;br/&gt;Убедитесь, что все веб-камеры, IP-камеры и видеорегистраторы подключены.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Выберите конфигурацию Koravel Server из списка.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Нет конфигураций Koravel Server для восстановления.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>online</source>
        <translation>в сети</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>не в сети</translation>
    </message>
    <message>
        <source>The server with the selected configuration is connected to the cloud. Restoring that configuration may cause errors. Are you sure you want to continue?</source>
        <translation>Сервер с выбранной конфигурацией подключён к облаку. Восстановление этой конфигурации может привести к ошибкам. Продолжить?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>Настройки архива в выбранной конфигурации неверны. Их использование может нарушить стабильность системы. Продолжить с отключённым архивом?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>Конфигурации</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ошибка сети.&lt;/p&gt;&lt;p&gt;Проверьте сетевое подключение.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Авторизация...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Неверный адрес эл. почты или пароль.&lt;/p&gt;&lt;p&gt;Проверьте раскладку клавиатуры и Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Поиск доступных конфигураций Koravel Server в облаке Koravel...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Не удалось загрузить конфигурации Koravel Server.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Адрес эл. почты:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Нет конфигураций Koravel Server для копирования.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>Исходный и целевой серверы совпадают</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Похоже, у вас ещё нет аккаунта Koravel.&lt;br/&gt;Введите адрес эл. почты и пароль, чтобы создать его. Это бесплатно.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Адрес эл. почты:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>Повторите пароль:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Я принимаю &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Условия обслуживания&lt;/span&gt;&lt;/a&gt; и &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Политику конфиденциальности&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>Пароли не совпадают.</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>Важно:</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>Убедитесь, что адрес эл. почты введён правильно. Иначе вы не сможете получать уведомления и управлять частью настроек. Продолжить?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Не удалось создать аккаунт Koravel</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Ошибка сетевого подключения</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Аккаунт &lt;b&gt;%1&lt;/b&gt; уже существует</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Не удалось привязать сервер к аккаунту Koravel</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Создание аккаунта Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;Поздравляем!&lt;/b&gt;&lt;br/&gt;%1 настроен и готов к работе.</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Войти в аккаунт Koravel</translation>
    </message>
</context>
<context>
    <name>SetupWizardHeaderWidget</name>
    <message>
        <source>Step %1</source>
        <translation>Шаг %1</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Шаг %1 из %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>Новая конфигурация</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>Создать новый сервер, найти камеры и настроить архив.</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>Восстановить конфигурацию</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>Использовать конфигурацию ранее настроенного сервера.</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>Копировать конфигурацию</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>Быстро создать новую конфигурацию на основе существующей.</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Ошибка сетевого подключения</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Аккаунта &lt;b&gt;%1&lt;/b&gt; не существует</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Сервер с именем &lt;b&gt;%1&lt;/b&gt; уже существует</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Введите адрес эл. почты, связанный с аккаунтом Koravel.&lt;/p&gt;&lt;p&gt;Если вы ещё не зарегистрированы, аккаунт Koravel будет создан автоматически.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Адрес эл. почты:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Дом</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Офис</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Магазин</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>Стройка</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>Детская</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>Гостиная</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>Кухня</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>Спальня</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Улица</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>Уголок питомца</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>Расположение камеры</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Расположение:</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>Использовать без аккаунта</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>Просмотр и запись только на этом компьютере; плееры обращаются к серверу по локальному адресу (Справка, Локальный адрес...)</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Не удалось привязать сервер к аккаунту</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>Привязка сервера к аккаунту Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Нажмите «Готово», чтобы применить конфигурацию.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>Воспользуйтесь нашим облачным сервисом видеонаблюдения,</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>чтобы смотреть камеры и записи через Интернет, где бы вы ни были.</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>Простая</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>настройка</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>Уведомления </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>о движении и звуке</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Облачная</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>запись</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Просмотр</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>отовсюду</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>Не удаётся начать захват видео с веб-камеры:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>Не удаётся начать захват видео с веб-камер:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Закройте другие программы, которые могут использовать веб-камеры, или установите программу, позволяющую нескольким приложениям совместно использовать веб-камеру (например, &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</translation>
    </message>
</context>
<context>
    <name>StringRequestDialog</name>
    <message>
        <source>Substreams</source>
        <translation>Субпотоки</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no scheme, such as rtsp:// or http://.</source>
        <translation>«%1» не содержит схемы, например rtsp:// или http://.</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>Порт «%1» не является числом от 1 до 65535.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>«%1» не является допустимым URL: %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>Редактор субпотоков</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>Субпотоки</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>URL поля «%1» нельзя использовать. %2</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>Синхронное изменение URL потоков</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>Независимое изменение URL потоков</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Остановлен</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Запускается</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>Запущен | Подключён к облаку</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>Запущен | Нет связи с облаком</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Останавливается</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(не привязан к Koravel)&lt;/i&gt;</translation>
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
        <translation>Включить детекцию звука</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Порог срабатывания&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>Включить детекцию движения</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>Программный детектор движения</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>События</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Чувствительность&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Зоны, исключённые из детекции движения&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>Удалить все зоны</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>Включить PTZ</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Изменить URL</translation>
    </message>
</context>
<context>
    <name>Ui::PtzWidget</name>
    <message>
        <source>Zoom in</source>
        <translation>Приблизить</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Отдалить</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>Патрулирование</translation>
    </message>
</context>
<context>
    <name>Ui::RecordingPage</name>
    <message>
        <source>Icon</source>
        <translation>Значок</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Архив</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Режим&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Отключена</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Не записывать видео с этой камеры&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Постоянная</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Постоянно записывать видео с этой камеры&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>По детектору</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Записывать видео при срабатывании детектора &lt;a href=&quot;tab.MotionDetector&quot;&gt;движения&lt;/a&gt; и/или &lt;a href=&quot;tab.AudioDetector&quot;&gt;звука&lt;/a&gt;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>По расписанию</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Настроить запись по &lt;a href=&quot;tab.Schedule&quot;&gt;расписанию&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>Настроить расписание</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>На устройство</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Использовать локальный архив устройства (например, SD-карту)&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Настройки&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>Качество записи:</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>Архив:</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>Коррекция часового пояса архива</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>Включите, если время в архиве отображается неверно.</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>По детектору</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Постоянная</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Без записи</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Изменить...</translation>
    </message>
</context>
<context>
    <name>Ui::ScheduleSetupDialog</name>
    <message>
        <source>Scheduled recording settings</source>
        <translation>Настройки записи по расписанию</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 час</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 минут</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 минут</translation>
    </message>
    <message>
        <source>Detector triggered</source>
        <translation>По детектору</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>Запись при обнаружении движения</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Постоянная</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>Постоянная запись</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>Выключить камеру</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Без записи</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>Поиск события...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>Добавить событие ONVIF</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Сбросить</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>Сбросить настроенные фильтры</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Обновить конфигурацию</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>Обновить конфигурацию устройства ONVIF</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>Значок</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Сведения об обновлениях недоступны.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Установлена последняя версия %1.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Доступна новая версия %1 (%2).&lt;br/&gt;Её можно загрузить с &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>сервер обновлений %1 недоступен. Проверьте сетевое подключение и прокси в настройках, затем повторите попытку.</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>сервер обновлений %1 не дал пригодного ответа. Повторите попытку позже.</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>Checking for updates...</source>
        <translation>Проверка обновлений...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Не удалось проверить обновления: %1&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>VideoOutputWidget</name>
    <message>
        <source>Video</source>
        <translation>Видео</translation>
    </message>
    <message>
        <source>codec:</source>
        <translation>кодек:</translation>
    </message>
    <message>
        <source>resolution:</source>
        <translation>разрешение:</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>Нет звука</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>формат сэмплов:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Звук</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>частота дискретизации:</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>каналы:</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>Использование видеокодека, отличного от %1, может повысить нагрузку на ЦП.</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Получение сведений об устройстве...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;Нет&gt;</translation>
    </message>
</context>
</TS>
