<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Iniciar</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>&amp;Iniciando</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Detener</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>&amp;Deteniendo</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>Fotograma</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Núcleo</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>Límite de FPS (0 = sin límite):</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>Flujo:</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>Ancho mín. del fotograma de entrada:</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>Alto mín. del fotograma de entrada:</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>Límite de ancho para reducir:</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>Contar FPS:</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>Periodo de informe de FPS:</translation>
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
        <translation>Baja</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automático</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceBestShot</name>
    <message>
        <source>Form</source>
        <translation>Formulario</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>Mejor toma del rostro</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Carpeta de salida:</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Ruta de datos de Photomaker:</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>Máx. de ficheros:</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>Máx. de fotogramas sin detección:</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>Factor de escala mín. del rostro:</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>Factor de escala máx. del rostro:</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>Confianza mín. del detector:</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>Umbral máx. de rotación:</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>Umbral mín. de puntuación de la mejor toma:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Elegir carpeta</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>Formulario</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>Rostros</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Carpeta de salida:</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>Los datos de salida del módulo, como las imágenes de rostros detectados, se guardarán en esta carpeta</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>Coincidencia facial automática local</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>Base de datos en memoria:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Ubicación:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Límite de tiempo:</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>Límite de coincidencias:</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>Umbral de coincidencia:</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>Imágenes de rostros detectados</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>Guardar las imágenes de rostros detectados en la carpeta de salida</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>Guardar imágenes</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>Eliminar al iniciar las imágenes de rostros guardadas en la carpeta de salida</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>Borrar imágenes al iniciar</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>Reconocimiento facial</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>Sexo, edad y etnia</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>Detectar datos demográficos</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>Alegría, tristeza, enfado, sorpresa, etc.</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>Detectar emociones</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>Sombrero, gafas, tipo de vello facial</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>Detectar atributos faciales</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>Seguimiento de rostros</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>Política de eventos de detección facial:</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>Retraso máx. del informe de inicio de seguimiento:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Solo para las políticas &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Informe de inicio rápido&amp;quot;&lt;/span&gt; e &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Informe periódico&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>Periodo de informe de seguimiento:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Solo para la política &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Informe periódico&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>Tamaño de rostro detectado (porcentaje del ancho y alto del fotograma)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>Mínimo:</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>No se detectarán rostros con un ancho inferior a este valor</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>No se detectarán rostros con un alto inferior a este valor</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Máximo:</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>No se detectarán rostros con un ancho superior a este valor</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>No se detectarán rostros con un alto superior a este valor</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>Usar filtrado para reducir las detecciones falsas</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>Filtrado de detecciones falsas</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>Umbral de confianza:</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>Un valor más alto implica menos detecciones falsas, pero también menos detecciones reales</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>Restablecer la configuración predeterminada</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>Esperar al final del seguimiento</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>Generar un evento de detección por rostro detectado cuando el rostro sale del fotograma. La mejor toma se elige entre todas las tomas del rostro durante el seguimiento.</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>Informe de inicio rápido</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>Generar dos eventos por rostro: uno al inicio del seguimiento (no más tarde que el retraso máx. del informe de inicio de seguimiento) y otro cuando el rostro detectado sale del fotograma.</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>Informe periódico</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>Generar varios eventos por rostro. El primero se genera al inicio del seguimiento y los siguientes cuando se encuentra una nueva mejor toma, no antes del periodo de informe de seguimiento.</translation>
    </message>
    <message>
        <source>d</source>
        <translation>d</translation>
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
        <translation>El paquete &lt;i&gt;%1&lt;/i&gt; no está instalado</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>Módulo no disponible</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Elegir carpeta</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>Formulario</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>Guardado de fotogramas</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Carpeta de salida:</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Activado</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>Prefijo de fichero:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Elegir carpeta</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>Formulario</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>Módulos de análisis</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>Formulario</translation>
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
        <translation>Formulario</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>Sabotaje</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>Usar detector de cegado total</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>Usar detector de cegado parcial</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>Usar detector de desenfoque</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>Sensibilidad de cegado total:</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>Sensibilidad de cegado parcial:</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>Sensibilidad de desenfoque:</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>Periodo de informe de eventos (en milisegundos):</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>Fotograma</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzado</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>Emociones: detectar solo alegría (rostros sonrientes)</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>Algoritmo de detección de seguimiento</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>Algoritmo de detección de puntos</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>Periodo de detección del seguimiento</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>Configuración del archivo</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nombre:</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>Usar archivo</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Ruta:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Espacio de almacenamiento:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 de 100 GB disponibles</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>Establecer como predeterminado</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>Usar el archivo &quot;%1&quot; como predeterminado</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>Configuración del archivo [predeterminado]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>No se ha indicado el nombre del archivo.</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>Ruta del archivo local no válida</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>La carpeta &quot;%1&quot; ya se usa para el archivo &lt;b&gt;%2&lt;/b&gt;. Elija otra carpeta.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Elegir carpeta</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>Ruta de archivo incorrecta</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Carpeta de archivo no legible</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Carpeta de archivo sin permiso de escritura</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>La carpeta %1 no existe</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 no es una carpeta</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>No se puede leer el espacio libre de %1</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>%1 de %2 disponibles</translation>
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
        <translation>Ajuste «Espacio de almacenamiento» a %1 o menos, o elija una carpeta en un disco más grande.</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>Elija una carpeta en un disco con más espacio libre, o libere espacio en este disco.</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>Elija una carpeta que exista y que Koravel Server pueda leer y escribir.</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>¿Aplicar esta configuración de todos modos?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>El espacio de almacenamiento del archivo, %1, no cabe en los %2 disponibles en el disco de %3 (%4 en total), de los que el servidor mantiene %5 libres.</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>Bajo</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>Medio</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>Alto</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>Umbral de activación</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>Ventana de vista previa</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configuración...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Calidad:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Cerrar</translation>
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
        <translation>Baja</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>Vista previa</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>Vídeo no disponible</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>Vídeo no disponible: %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>Información del dispositivo</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Dispositivo</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>Fabricante</translation>
    </message>
    <message>
        <source>Model description</source>
        <translation>Descripción del modelo</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>Nombre del modelo</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Número de serie</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>URL de configuración</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device discovery</source>
        <translation>Detección de dispositivos</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>Actualizar la lista de dispositivos</translation>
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
        <translation>Descripción</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Añadir...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>Ir a la página de configuración</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>Actualizando la lista de dispositivos...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configuración...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>Dispositivo desconocido</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Dispositivos encontrados</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Camera settings</source>
        <translation>Configuración de la cámara</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nombre:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Grabación</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>Detector de movimiento</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>Detector de sonido</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Programación</translation>
    </message>
    <message>
        <source>PTZ</source>
        <translation>PTZ</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analítica</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>No usar esta cámara</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usar esta cámara</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>Los campos resaltados en &lt;span style=&quot;background-color: #ff8888;&quot;&gt;rojo&lt;/span&gt; no pueden estar vacíos.</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>Otro dispositivo también se llama &quot;%1&quot;: la lista de dispositivos y las direcciones locales mostrarán ambos con ese nombre.</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Fabricante y modelo&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>Fabricante:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modelo:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Canales:</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Red&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vista previa</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Editar URL</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Usuario:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Actualizar configuración</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Audio&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>Usar fuente de audio:</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Vista previa...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>Configuración avanzada</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>Usar flujo de vista previa</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Canal:</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>Usar un puerto no estándar para recibir vídeo y audio:</translation>
    </message>
    <message>
        <source>RTSP transport:</source>
        <translation>Transporte RTSP:</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Automático</translation>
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
        <translation>Cámara %1</translation>
    </message>
    <message>
        <source>Edit URL...</source>
        <translation>Editar URL...</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>Copiar URL</translation>
    </message>
    <message>
        <source>Open in browser...</source>
        <translation>Abrir en el navegador...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;Otro fabricante&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>Puerto HTTP:</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>Usar HTTPS</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>El dispositivo admite el protocolo %1.
Actualice la configuración para acceder a las funciones avanzadas del dispositivo.</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>Micrófono integrado (si lo hay)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;Predeterminado&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>La nueva configuración tiene menos canales disponibles que la anterior. ¿Seguro que desea aplicar la nueva configuración?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Usuario o contraseña incorrectos</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>El dispositivo no admite ONVIF o su configuración es incorrecta.
Compruebe la configuración del dispositivo e inténtelo de nuevo.</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>Usar la GPU para la transcodificación de vídeo</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;La transcodificación por GPU no está configurada.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Su configuración de hardware no es compatible.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;La transcodificación por GPU está configurada.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Actualizar configuración</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>Probando las capacidades del hardware...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>Se produjo un error al configurar la transcodificación por GPU.</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>Vídeo en directo de &quot;%1&quot; (FLV): %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>Vista previa de &quot;%1&quot; (JPEG): %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Dirección local</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>La vista local está desactivada: los reproductores no pueden acceder a las cámaras de este servidor por HTTP. La opción &quot;Usar sin cuenta&quot; del asistente de configuración la activa.</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>Los reproductores de este equipo (ffplay, mpv, VLC) abren estas direcciones mientras el servidor está en funcionamiento. El token que contienen es la contraseña de la vista local: no lo comparta.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation>Direcciones</translation>
    </message>
</context>
<context>
    <name>LocalArchiveManager</name>
    <message>
        <source>Local archive manager</source>
        <translation>Administrador de archivos locales</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Añadir...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>Se produjo un error al eliminar &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>Ruta de archivo incorrecta</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Carpeta de archivo no legible</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Carpeta de archivo sin permiso de escritura</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Ruta</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamaño</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>Archivo local %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>El archivo &lt;b&gt;%1&lt;/b&gt; lo usan cámaras y no hay otro archivo al que moverlas.</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 GB, carpeta creada al pulsar «Finalizar»</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>Archivos locales</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>Guardar eventos en una base de datos local (p. ej., detecciones de rostros)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>Usar almacenamiento local</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>Ruta de la base de datos:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Límite de tiempo:</translation>
    </message>
    <message>
        <source>d</source>
        <translation>d</translation>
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
        <translation>Elegir carpeta</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Personalización</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>Vincular el servidor a otra cuenta de Koravel...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>¿No tiene una cuenta de Koravel?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Ruta:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Espacio de almacenamiento:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 de 100 GB disponibles</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Configuración avanzada...</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>Iniciar Koravel Server al arrancar el sistema</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Avisar cuando haya actualizaciones disponibles</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>Quitar el icono del área de notificación</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>Vista local</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>Restablecer contraseña</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>Configuración de red</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>Puerto de streaming:</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Restablecer valor predeterminado</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avanzado</translation>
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
        <translation>Puerto:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Usuario:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Configuración de grabación de cámaras web</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Resolución:</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>Formato de vídeo:</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>Tasa de bits:</translation>
    </message>
    <message>
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Velocidad de fotogramas:</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>Activar el cifrado de los datos transmitidos por Internet</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>La conexión con la nube siempre está cifrada</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>Activar la asistencia remota</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>Eventos locales</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analítica</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>Analítica [heredada]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>Registro de detección de movimiento (beta)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Permite buscar vídeos con movimiento en una zona concreta del fotograma.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>Tamaño del registro:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;La configuración de esta página solo está disponible si la grabación en el archivo está activada.&lt;br /&gt;Puede activarla en la &lt;a href=tab.General&gt;página de configuración general&lt;/a&gt;.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>Iniciar %1 al arrancar el sistema</translation>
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
        <translation>Baja</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0,5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>Cree una.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;Este servidor no está vinculado a ninguna cuenta.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>Vincular el servidor a mi cuenta...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Este servidor está vinculado a &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;con el nombre &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>Vincular el servidor a otra cuenta...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>Establecer contraseña...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Cambiar contraseña...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Nueva contraseña</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>Nota: cambie esta configuración solo si sabe exactamente lo que hace.</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>Nota: ha seleccionado la opción «Quitar el icono del área de notificación». El programa no aparecerá en la bandeja del sistema, la ventana principal se ocultará al iniciar y no se mostrará ningún mensaje. Vuelva a ejecutar la aplicación para mostrar la ventana principal.</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>Es necesario reiniciar</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>El cambio se aplicará cuando reinicie %1.</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>Archivo local</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Elegir carpeta</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>Baja</translation>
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
        <translation>Sensibilidad</translation>
    </message>
</context>
<context>
    <name>OnvifCustomEventsDialog</name>
    <message>
        <source>Events</source>
        <translation>Eventos</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configuración...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Desactivar</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Activar</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>Nombre de tema de evento incorrecto; elija un evento válido.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>¿Seguro que desea borrar la configuración actual y restablecer la configuración predeterminada?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>¿Seguro que desea quitar el evento
&quot;%1&quot;?</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>Eventos ONVIF actualizados correctamente</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>El servicio ONVIF no está disponible o la configuración del dispositivo es incorrecta.</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>Configuración de eventos ONVIF</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>El dispositivo no admite este evento; es posible que se haya cambiado su configuración.</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>Introduzca el nombre.</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>El tema está vacío.</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>Datos desconocidos.</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>El valor de los datos está vacío; introduzca un valor válido.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nombre:</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>Tema:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Tipo:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Datos:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Valor:</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>Repetición automática:</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>Borrar el monitor de eventos</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operación</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>Tema</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>Orígenes</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Datos</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>Detener la supervisión de eventos</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>Iniciar la supervisión de eventos</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Añadir</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>Personalización</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Correo electrónico:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Nombre del servidor:</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>p. ej., Casa de campo, Departamento de personal</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Vincular</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>Mi servidor de vídeo</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>No se puede vincular el servidor a la cuenta</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Error de conexión de red</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>No existe la cuenta &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Ya existe un servidor llamado &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>El servidor se ha vinculado correctamente a su cuenta.</translation>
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
        <translation>El dispositivo no admite este evento; es posible que se haya cambiado su configuración.</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>Permisos insuficientes para acceder al fichero de configuración.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>No se puede abrir el fichero de configuración %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>No se puede leer el fichero de configuración %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>El fichero de configuración %1 está dañado y no se pudo apartar. Se ha dejado tal cual; muévalo o repárelo y vuelva a iniciar el programa.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>No se puede usar el fichero de configuración %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>El archivo de configuración %1 está dañado en la línea %2 y no se puede usar. Se ha guardado como %3. El asistente de configuración se inicia como en el primer inicio.</translation>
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
        <translation>Baja</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>Alta+Baja</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;Advertencia&lt;/b&gt;: el archivo está desactivado. No se grabará vídeo.</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>desactivado</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>continuo</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>por detección</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>programado</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>almacenamiento en la cámara</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>Su modo de grabación actual es &lt;b&gt;%1&lt;/b&gt;. Puede cambiarlo en la &lt;a href=tab.Recording&gt;página de configuración de grabación&lt;/a&gt;.</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>¿Seguro que desea eliminar el archivo &lt;b&gt;%1&lt;/b&gt;?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>Trasladar las cámaras del archivo &lt;b&gt;%1&lt;/b&gt; a</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>Eliminar la carpeta &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>conexión rechazada (%1): compruebe la dirección y el puerto</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>sin respuesta a tiempo (%1): compruebe que la cámara está encendida y accesible</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>sin respuesta tras conectar (%1): compruebe el puerto y la ruta</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>usuario o contraseña rechazados (%1): compruébelos en los ajustes de la cámara</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>no hay flujo en esa ruta (%1): compruebe la ruta de la dirección</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>cámara inaccesible (%1): compruebe la red y la dirección</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>conexión cerrada por la cámara (%1): compruebe que está encendida</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>Configuración del DVR/NVR</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configuración...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>Usar este DVR/NVR</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>No usar este DVR/NVR</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usar esta cámara</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>No usar esta cámara</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Vista previa...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Añadir DVR/NVR...</translation>
    </message>
    <message>
        <source>DVR/NVR</source>
        <translation>DVR/NVR</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>¿Seguro que desea quitar %1 y todos sus canales?</translation>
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
        <translation>Configuración...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usar esta cámara</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>No usar esta cámara</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Vista previa...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Añadir cámara IP...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>¿Seguro que desea quitar %1?</translation>
    </message>
    <message>
        <source>IP cameras</source>
        <translation>Cámaras IP</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - no se reproduce: %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Preview...</source>
        <translation>Vista previa...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configuración...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usar esta cámara</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>No usar esta cámara</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>Establecer entrada de audio</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>Sin configurar</translation>
    </message>
    <message>
        <source>Webcams</source>
        <translation>Cámaras web</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
    <message>
        <source>&amp;Show</source>
        <translation>&amp;Mostrar</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Iniciar</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>&amp;Configuración...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>&amp;Asistente de configuración...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>Acerca de &amp;Koravel...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Acerca de...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>Buscar a&amp;ctualizaciones...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>C&amp;uenta...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Ir a su cuenta de Koravel</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Depuración</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Añadir cámara IP...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Añadir DVR/NVR...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>Buscar dispositivos...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Añadir dispositivo</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>&amp;Ocultar</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;General</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>A&amp;yuda</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Acerca de...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Todos los derechos reservados.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>No se puede iniciar %1.</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>No se pudo escribir la configuración en %1.</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>Servidor iniciado.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to stop the service.</source>
        <translation>No tiene permisos suficientes para detener el servicio.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>No se puede detener %1.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Nota:&lt;/b&gt; el servidor de vídeo seguirá funcionando en segundo plano después de salir de la aplicación.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>El servidor de vídeo está en funcionamiento. ¿Desea detenerlo antes de salir?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>Detener el servidor de vídeo y salir</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>Salir sin detener el servidor de vídeo</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>Mantener el servidor de vídeo en funcionamiento y salir</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>El servicio está marcado para su eliminación. Reinicie el equipo y vuelva a iniciar %1.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>No tiene permisos suficientes para iniciar el servicio.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>La ruta del archivo de vídeo es incorrecta o no se puede escribir en la carpeta del archivo.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Otro programa usa los puertos de red necesarios para la vista local.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Un cortafuegos o un antivirus está bloqueando %1.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>Causa más probable:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Causas más probables:</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>&amp;Dirección local...</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>Se alcanzó el límite de hilos del sistema: el servidor no pudo iniciar otro.</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>El archivo &quot;%1&quot; no graba nada: %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>Otro programa está usando el puerto %1, que necesita la vista local. Detenga ese programa, o salga de Koravel Server, ponga otro puerto como &quot;streamerPort&quot; en la sección &quot;localView&quot; de %2 y vuelva a iniciarlo.</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>la sección &quot;archive&quot;</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>la entrada de esta carpeta en &quot;archives&quot;</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>el disco de %1 está casi lleno: %2 libres, menos de la mitad de los %3 que el archivo deja libres para el sistema.</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>Libere espacio en ese disco, o salga de Koravel Server, reduzca &quot;criticalAvailDiskSpace&quot; (en MB) en %1 de %2 y vuelva a iniciarlo.</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>el disco de %1 está lleno: %2 libres de %3. Libere espacio en ese disco.</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Dispositivos</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A camera that does not play, in the tray&apos;s tooltip and balloon: %1 its name, %2 why.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first cameras that do not play in the tray&apos;s tooltip: %1 how many more do not.</extracomment>
        <translation>... y %1 más</translation>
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
        <translation>Mié</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>Jue</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>Vie</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>Sáb</translation>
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
        <translation>La configuración de esta página solo se aplica cuando el modo de grabación es &lt;b&gt;programado&lt;/b&gt;.</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>Asistente de configuración de %1</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>Para restaurar la configuración de Koravel Server desde la nube,&lt;br/&gt;introduzca el correo electrónico y la contraseña de su cuenta de Koravel.</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>Introduzca el correo electrónico y la contraseña de la cuenta de Koravel de la que se copiará la configuración.</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>¿Detener la configuración?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>Elija una opción de configuración</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Su cuenta de Koravel</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Regístrese en Koravel</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>Conecte sus cámaras</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Cámaras</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>Configuración del archivo</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>Instalación completada</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>Configuraciones disponibles</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>Configuración restaurada</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>¿Desde qué cuenta copiar?</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>Configuración copiada</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nuestro avanzado algoritmo de visión artificial analiza el vídeo y el audio entrantes.&lt;br/&gt;Todo movimiento y ruido sospechoso se grabará en el archivo.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>Activar la grabación en el archivo.</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Ruta:</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 de 100 GB disponibles</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Espacio de almacenamiento:</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Configuración avanzada...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;Para mayor fiabilidad, le recomendamos activar nuestra opción de archivo en la nube. Puede hacerlo en su cuenta de Koravel al terminar la instalación.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Elegir carpeta</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>Página del asistente</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Buscando dispositivos...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No se encontró ningún dispositivo. &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Vuelva a buscar&lt;/span&gt;&lt;/a&gt; o añada manualmente una cámara IP o un DVR/NVR.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Estos dispositivos se detectaron automáticamente. Si el que necesita no aparece, añádalo manualmente.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Buscar de nuevo</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>Añadir cámara IP</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>Añadir DVR/NVR</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>No ha seleccionado ninguna cámara de la lista. ¿Seguro que desea continuar?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Cámaras</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;En el siguiente paso, Koravel buscará los dispositivos disponibles.&lt;br/&gt;Asegúrese de que todas sus cámaras web, cámaras IP y DVR/NVR estén conectados.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Elija una configuración de Koravel Server de la lista.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No hay configuraciones de Koravel Server para restaurar.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>online</source>
        <translation>en línea</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>sin conexión</translation>
    </message>
    <message>
        <source>The server with the selected configuration is connected to the cloud. Restoring that configuration may cause errors. Are you sure you want to continue?</source>
        <translation>El servidor con la configuración seleccionada está conectado a la nube. Restaurar esa configuración puede causar errores. ¿Seguro que desea continuar?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>La configuración del archivo de la configuración seleccionada es incorrecta. Usarla podría desestabilizar el sistema. ¿Desea continuar con el archivo desactivado?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>Configuraciones</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Error de red.&lt;/p&gt;&lt;p&gt;Compruebe su conexión de red.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Autenticando...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Correo electrónico o contraseña incorrectos.&lt;/p&gt;&lt;p&gt;Compruebe la distribución del teclado y Bloq Mayús.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Buscando configuraciones de Koravel Server disponibles en la nube de Koravel...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No se pudieron cargar las configuraciones de Koravel Server.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Correo electrónico:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No hay configuraciones de Koravel Server para copiar.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>El servidor de origen y el de destino son el mismo</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Parece que aún no ha creado una cuenta de Koravel.&lt;br/&gt;Introduzca su correo electrónico y una contraseña para crearla. Es gratis.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Correo electrónico:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>Repita la contraseña:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Acepto las &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Condiciones del servicio&lt;/span&gt;&lt;/a&gt; y la &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Política de privacidad&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>Las contraseñas no coinciden.</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>Importante:</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>Asegúrese de haber escrito bien su correo electrónico. De lo contrario, no podrá recibir notificaciones ni gestionar parte de su configuración. ¿Continuar?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>No se puede crear la cuenta de Koravel</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Error de conexión de red</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Ya existe una cuenta con el nombre &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>No se puede vincular el servidor a la cuenta de Koravel</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Creando su cuenta de Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;¡Enhorabuena!&lt;/b&gt;&lt;br/&gt;Su %1 está configurado y listo para usar.</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Iniciar sesión en su cuenta de Koravel</translation>
    </message>
</context>
<context>
    <name>SetupWizardHeaderWidget</name>
    <message>
        <source>Step %1</source>
        <translation>Paso %1</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Paso %1 de %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>Nueva configuración</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>Crear un servidor nuevo, buscar cámaras y configurar el archivo.</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>Restaurar configuración</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>Usar la configuración existente de un servidor configurado anteriormente.</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>Copiar configuración</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>Crear rápidamente una configuración nueva a partir de una existente.</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Error de conexión de red</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>No existe la cuenta &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Ya existe un servidor llamado &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Introduzca el correo electrónico asociado a su cuenta de Koravel.&lt;/p&gt;&lt;p&gt;Si aún no se ha registrado, se creará automáticamente una cuenta de Koravel.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Correo electrónico:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Casa</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Oficina</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Tienda</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>Obra</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>Sala de juegos</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>Salón</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>Cocina</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>Dormitorio</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Calle</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>Zona de mascotas</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>Ubicación de la cámara</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Ubicación:</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>No se puede vincular el servidor a la cuenta</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>Usar sin cuenta</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>Ver y grabar solo en este equipo; los reproductores acceden al servidor por su dirección local (Ayuda, Dirección local...)</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>Vinculando el servidor a su cuenta de Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Haga clic en «Finalizar» para aplicar la configuración.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>Puede usar nuestro servicio de videovigilancia en la nube</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>para acceder a sus cámaras y grabaciones por Internet desde cualquier lugar.</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>Instalación</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>sencilla</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>Avisos de movimiento </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>y sonido</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Grabación</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>en la nube</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Vea</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>desde cualquier lugar</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>No se puede iniciar la captura de vídeo de esta cámara web:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>No se puede iniciar la captura de vídeo de estas cámaras web:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Cierre otros programas que puedan estar usando sus cámaras web, o instale un software que permita a varias aplicaciones compartir una cámara web (p. ej., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</translation>
    </message>
</context>
<context>
    <name>StringRequestDialog</name>
    <message>
        <source>Substreams</source>
        <translation>Subflujos</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no scheme, such as rtsp:// or http://.</source>
        <translation>&quot;%1&quot; no tiene esquema, como rtsp:// o http://.</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>El puerto &quot;%1&quot; no es un número del 1 al 65535.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>&quot;%1&quot; no es una URL válida: %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>Editor de subflujos</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>Subflujos</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>Edición sincronizada de las URL de flujo</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>Edición independiente de las URL de flujo</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>No se puede usar la URL de &quot;%1&quot;. %2</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Detenido</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Iniciando</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>Iniciado | Conectado a la nube</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>Iniciado | Sin conexión a la nube</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Deteniendo</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(no vinculado a Koravel)&lt;/i&gt;</translation>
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
        <translation>Activar la detección de sonido</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Umbral de activación&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>Activar la detección de movimiento</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>Usar el detector de movimiento por software</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Eventos</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Sensibilidad&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Zonas excluidas de la detección de movimiento&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>Quitar todas las zonas</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>Activar PTZ</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Editar URL</translation>
    </message>
</context>
<context>
    <name>Ui::PtzWidget</name>
    <message>
        <source>Zoom in</source>
        <translation>Acercar</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Alejar</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>Patrulla</translation>
    </message>
</context>
<context>
    <name>Ui::RecordingPage</name>
    <message>
        <source>Icon</source>
        <translation>Icono</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Modo&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;No grabar vídeo de esta cámara&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Grabar vídeo de esta cámara de forma continua&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>Al activarse un detector</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Grabar vídeo cuando se active el detector de &lt;a href=&quot;tab.MotionDetector&quot;&gt;movimiento&lt;/a&gt; y/o de &lt;a href=&quot;tab.AudioDetector&quot;&gt;sonido&lt;/a&gt;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>Programada</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Configurar la grabación según una &lt;a href=&quot;tab.Schedule&quot;&gt;programación&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>Configuración de la programación</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>Almacenamiento en la cámara</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Usar el archivo local del dispositivo (p. ej., tarjeta SD)&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Configuración&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>Calidad de grabación:</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>Archivo:</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>Corrección de zona horaria del archivo</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>Pruebe esta opción si tiene problemas con la hora del archivo.</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>Por detección</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Desactivar grabación</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Editar...</translation>
    </message>
</context>
<context>
    <name>Ui::ScheduleSetupDialog</name>
    <message>
        <source>Scheduled recording settings</source>
        <translation>Configuración de grabación programada</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 hora</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 minutos</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 minutos</translation>
    </message>
    <message>
        <source>Detector triggered</source>
        <translation>Por detección</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>Grabación al detectar movimiento</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>Grabación continua</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>Apagar la cámara</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Desactivar grabación</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>Buscar evento...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>Añadir evento ONVIF</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Restablecer</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>Restablecer los filtros configurados</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Actualizar configuración</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>Actualizar la configuración ONVIF del dispositivo</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>Icono</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;No hay información sobre actualizaciones.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 está actualizado.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Hay una nueva versión de %1 disponible (%2).&lt;br/&gt;Puede descargarla desde &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>no se pudo contactar con el servidor de actualizaciones %1. Compruebe la conexión de red y el proxy en Ajustes y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>el servidor de actualizaciones %1 no dio una respuesta válida. Vuelva a intentarlo más tarde.</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>Checking for updates...</source>
        <translation>Buscando actualizaciones...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;No se pudieron buscar actualizaciones: %1&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>VideoOutputWidget</name>
    <message>
        <source>Video</source>
        <translation>Vídeo</translation>
    </message>
    <message>
        <source>codec:</source>
        <translation>códec:</translation>
    </message>
    <message>
        <source>resolution:</source>
        <translation>resolución:</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>Sin audio</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>formato de muestra:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>frecuencia de muestreo:</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>canales:</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>Usar un códec de vídeo distinto de %1 puede aumentar la carga de la CPU.</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Obteniendo información del dispositivo...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;Ninguna&gt;</translation>
    </message>
</context>
</TS>
