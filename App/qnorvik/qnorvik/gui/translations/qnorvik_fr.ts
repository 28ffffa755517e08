<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Démarrer</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>&amp;Démarrage en cours</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>Arrê&amp;ter</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>Arrê&amp;t en cours</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Noyau</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>Limite d&apos;IPS (0 = illimitée) :</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>Flux :</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>Largeur min. de l&apos;image d&apos;entrée :</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>Hauteur min. de l&apos;image d&apos;entrée :</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>Largeur limite de réduction :</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>Compter les IPS :</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>Période de rapport des IPS :</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Haute</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Moyenne</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Basse</translation>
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
        <translation>Formulaire</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>Meilleure prise de visage</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Dossier de sortie :</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Chemin des données Photomaker :</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>Fichiers max. :</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>Images max. sans détection :</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>Facteur d&apos;échelle min. du visage :</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>Facteur d&apos;échelle max. du visage :</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>Confiance min. du détecteur :</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>Seuil de rotation max. :</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>Seuil de score min. de la meilleure prise :</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Choisir un dossier</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>Formulaire</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>Visages</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Dossier de sortie :</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>Les données de sortie du module, comme les images des visages détectés, seront enregistrées dans ce dossier</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>Correspondance automatique locale des visages</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>Base de données en mémoire :</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Emplacement :</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Durée limite :</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>Limite de correspondances :</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>Seuil de correspondance :</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>Images des visages détectés</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>Enregistrer les images des visages détectés dans le dossier de sortie</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>Enregistrer les images</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>Supprimer au démarrage les images de visages enregistrées dans le dossier de sortie</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>Effacer les images au démarrage</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>Reconnaissance faciale</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>Sexe, âge et origine ethnique</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>Détecter les caractéristiques démographiques</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>Joie, tristesse, colère, surprise, etc.</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>Détecter les émotions</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>Chapeau, lunettes, type de pilosité faciale</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>Détecter les attributs du visage</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>Suivi des visages</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>Règle des événements de détection de visage :</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>Délai max. du rapport de début de suivi :</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Uniquement pour les règles &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Rapport de début rapide&amp;quot;&lt;/span&gt; et &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Rapport périodique&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>Période de rapport de suivi :</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Uniquement pour la règle &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Rapport périodique&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>Taille des visages détectés (pourcentage de la largeur et de la hauteur de l&apos;image)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>Minimum :</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>Les visages d&apos;une largeur inférieure à cette valeur ne seront pas détectés</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>Les visages d&apos;une hauteur inférieure à cette valeur ne seront pas détectés</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Maximum :</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>Les visages d&apos;une largeur supérieure à cette valeur ne seront pas détectés</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>Les visages d&apos;une hauteur supérieure à cette valeur ne seront pas détectés</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>Utiliser un filtrage pour réduire les fausses détections</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>Filtrage des fausses détections</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>Seuil de confiance :</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>Une valeur plus élevée signifie moins de fausses détections, mais aussi moins de vraies détections</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>Rétablir les paramètres par défaut</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>Attendre la fin du suivi</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>Générer un événement de détection par visage détecté lorsque le visage a quitté l&apos;image. La meilleure prise est choisie parmi toutes les prises du visage pendant le suivi.</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>Rapport de début rapide</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>Générer deux événements par visage : l&apos;un au début du suivi (au plus tard après le délai max. du rapport de début de suivi), l&apos;autre lorsque le visage détecté a quitté l&apos;image.</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>Rapport périodique</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>Générer plusieurs événements par visage. Le premier est généré au début du suivi, les suivants lorsqu&apos;une nouvelle meilleure prise est trouvée, au plus tôt après la période de rapport de suivi.</translation>
    </message>
    <message>
        <source>d</source>
        <translation>j</translation>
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
        <translation>Le paquet &lt;i&gt;%1&lt;/i&gt; n&apos;est pas installé</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>Module indisponible</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Choisir un dossier</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>Formulaire</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>Enregistrement d&apos;images</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Dossier de sortie :</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Activé</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>Préfixe de fichier :</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Choisir un dossier</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>Formulaire</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>Modules d&apos;analyse</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>Formulaire</translation>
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
        <translation>Formulaire</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>Sabotage</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>Utiliser le détecteur d&apos;aveuglement total</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>Utiliser le détecteur d&apos;aveuglement partiel</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>Utiliser le détecteur de flou</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>Sensibilité aveuglement total :</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>Sensibilité aveuglement partiel :</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>Sensibilité flou :</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>Période de rapport des événements (en millisecondes) :</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancé</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>Émotions : détecter uniquement la joie (visages souriants)</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>Algorithme de détection du suivi</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>Algorithme de détection des points</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>Période de détection du suivi</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>Paramètres de l&apos;archive</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>Utiliser l&apos;archive</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Chemin :</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Espace de stockage :</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>Go</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 Go disponibles sur 100</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>Définir par défaut</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>Utiliser l&apos;archive « %1 » par défaut</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>Paramètres de l&apos;archive [par défaut]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>Aucun nom d&apos;archive n&apos;a été indiqué.</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>Chemin de l&apos;archive locale non valide</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>Le dossier « %1 » est déjà utilisé pour l&apos;archive &lt;b&gt;%2&lt;/b&gt;. Veuillez choisir un autre dossier.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Choisir un dossier</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>Chemin d&apos;archive incorrect</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Dossier d&apos;archive illisible</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Dossier d&apos;archive non inscriptible</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>Le dossier %1 n&apos;existe pas</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 n&apos;est pas un dossier</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>Impossible de lire l&apos;espace libre de %1</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>%1 disponibles sur %2</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 Mo</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 Go</translation>
    </message>
    <message>
        <source>Set &quot;Storage space&quot; to %1 or less, or choose a folder on a larger disk.</source>
        <translation>Réglez « Espace de stockage » sur %1 ou moins, ou choisissez un dossier sur un disque plus grand.</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>Choisissez un dossier sur un disque ayant plus d&apos;espace libre, ou libérez de l&apos;espace sur ce disque.</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>Choisissez un dossier existant que Koravel Server peut lire et écrire.</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>Appliquer ces paramètres quand même ?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>L&apos;espace de stockage de l&apos;archive, %1, ne tient pas dans les %2 disponibles sur le disque de %3 (%4 au total), dont le serveur garde %5 libres.</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>Bas</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>Moyen</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>Élevé</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>Seuil de déclenchement</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>Fenêtre d&apos;aperçu</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Paramètres...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualité :</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>High</source>
        <comment>stream quality</comment>
        <translation>Haute</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>stream quality</comment>
        <translation>Moyenne</translation>
    </message>
    <message>
        <source>Low</source>
        <comment>stream quality</comment>
        <translation>Basse</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>Aperçu</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>Vidéo indisponible</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>Vidéo non disponible : %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>Informations sur l&apos;appareil</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Appareil</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>Fabricant</translation>
    </message>
    <message>
        <source>Model description</source>
        <translation>Description du modèle</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>Nom du modèle</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Numéro de série</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>URL de configuration</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device discovery</source>
        <translation>Découverte des appareils</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>Actualiser la liste des appareils</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Appareil</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Ajouter...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informations</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>Ouvrir la page de configuration</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>Mise à jour de la liste des appareils...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Paramètres...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>Appareil inconnu</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Appareils trouvés</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Camera settings</source>
        <translation>Paramètres de la caméra</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Enregistrement</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>Détection de mouvement</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>Détection sonore</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Planification</translation>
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
        <translation>Ne pas utiliser cette caméra</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Utiliser cette caméra</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>Les champs surlignés en &lt;span style=&quot;background-color: #ff8888;&quot;&gt;rouge&lt;/span&gt; ne peuvent pas être vides.</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>Un autre appareil s&apos;appelle aussi &quot;%1&quot; : la liste des appareils et les adresses locales afficheront les deux sous ce nom.</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Fabricant et modèle&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>Fabricant :</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modèle :</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>Canaux :</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Réseau&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL :</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Modifier l&apos;URL</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP :</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nom d&apos;utilisateur :</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Actualiser la configuration</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Audio&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>Utiliser la source audio :</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Aperçu...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>Paramètres avancés</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>Utiliser le flux d&apos;aperçu</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Canal :</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>Utiliser un port non standard pour recevoir la vidéo et l&apos;audio :</translation>
    </message>
    <message>
        <source>RTSP transport:</source>
        <translation>Transport RTSP :</translation>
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
        <translation>Caméra %1</translation>
    </message>
    <message>
        <source>Edit URL...</source>
        <translation>Modifier l&apos;URL...</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>Copier l&apos;URL</translation>
    </message>
    <message>
        <source>Open in browser...</source>
        <translation>Ouvrir dans le navigateur...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;Autre fabricant&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>Port HTTP :</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>Utiliser HTTPS</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>L&apos;appareil prend en charge le protocole %1.
Actualisez la configuration pour accéder aux fonctions avancées de l&apos;appareil.</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>Microphone intégré (le cas échéant)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;Par défaut&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>La nouvelle configuration comporte moins de canaux disponibles que la précédente. Voulez-vous vraiment appliquer la nouvelle configuration ?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Nom d&apos;utilisateur ou mot de passe incorrect</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>L&apos;appareil ne prend pas en charge ONVIF ou ses paramètres sont incorrects.
Vérifiez les paramètres de l&apos;appareil et réessayez.</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>Utiliser le GPU pour le transcodage vidéo</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Le transcodage GPU n&apos;est pas configuré.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Votre configuration matérielle n&apos;est pas prise en charge.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Le transcodage GPU est configuré.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Actualiser la configuration</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>Test des capacités matérielles...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>Une erreur s&apos;est produite lors de la configuration du transcodage GPU.</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>Vidéo en direct de « %1 » (FLV) : %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>Aperçu de « %1 » (JPEG) : %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Adresse locale</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>La visualisation locale est désactivée : les lecteurs ne peuvent pas accéder aux caméras de ce serveur par HTTP. L&apos;option « Utiliser sans compte » de l&apos;assistant de configuration l&apos;active.</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>Les lecteurs de cet ordinateur (ffplay, mpv, VLC) ouvrent ces adresses tant que le serveur fonctionne. Le jeton qu&apos;elles contiennent est le mot de passe de la visualisation locale : gardez-le pour vous.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation>Adresses</translation>
    </message>
</context>
<context>
    <name>LocalArchiveManager</name>
    <message>
        <source>Local archive manager</source>
        <translation>Gestionnaire d&apos;archives locales</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Ajouter...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>Une erreur s&apos;est produite lors de la suppression de « %1 »</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>Chemin d&apos;archive incorrect</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Dossier d&apos;archive illisible</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Dossier d&apos;archive non inscriptible</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 Go</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Chemin</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>Archive locale %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>L&apos;archive &lt;b&gt;%1&lt;/b&gt; est utilisée par des caméras et il n&apos;existe aucune autre archive vers laquelle les déplacer.</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 Go, dossier créé au clic sur « Terminer »</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>Archives locales</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>Enregistrer les événements dans une base de données locale (p. ex. détections de visages)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>Utiliser le stockage local</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>Chemin de la base de données :</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Durée limite :</translation>
    </message>
    <message>
        <source>d</source>
        <translation>j</translation>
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
        <translation>Choisir un dossier</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Personnalisation</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>Associer le serveur à un autre compte Koravel...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>Pas encore de compte Koravel ?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Chemin :</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Espace de stockage :</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>Go</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 Go disponibles sur 100</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Paramètres avancés...</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Langue :</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>Démarrer Koravel Server au démarrage du système</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Avertir lorsque des mises à jour sont disponibles</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>Retirer l&apos;icône de la zone de notification</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>Visualisation locale</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>Réinitialiser le mot de passe</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>Paramètres réseau</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>Port de streaming :</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Rétablir la valeur par défaut</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avancé</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation>Proxy HTTP</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Hôte :</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port :</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Nom d&apos;utilisateur :</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Paramètres d&apos;enregistrement des webcams</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Résolution :</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>Format vidéo :</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>Débit binaire :</translation>
    </message>
    <message>
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Fréquence d&apos;images :</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>ips</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>Activer le chiffrement des données transmises par Internet</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>La liaison avec le cloud est toujours chiffrée</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>Activer l&apos;assistance à distance</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>Événements locaux</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>Analyse [ancienne]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>Journal de détection de mouvement (bêta)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Permet de rechercher les vidéos comportant du mouvement dans une zone précise de l&apos;image.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>Taille du journal :</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>Mo</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Les paramètres de cette page ne sont disponibles que si l&apos;enregistrement dans l&apos;archive est activé.&lt;br /&gt;Vous pouvez l&apos;activer dans la &lt;a href=tab.General&gt;page des paramètres généraux&lt;/a&gt;.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>Démarrer %1 au démarrage du système</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Haute</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Moyenne</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Basse</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0,5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>Créez-en un.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;Ce serveur n&apos;est associé à aucun compte.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>Associer le serveur à mon compte...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Ce serveur est associé à &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;sous le nom &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>Associer le serveur à un autre compte...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>Définir le mot de passe...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Changer le mot de passe...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Nouveau mot de passe</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>Remarque : ne modifiez ces paramètres que si vous savez exactement ce que vous faites.</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>Remarque : vous avez choisi l&apos;option « Retirer l&apos;icône de la zone de notification ». Le programme n&apos;apparaîtra pas dans la zone de notification, la fenêtre principale sera masquée au démarrage et aucun message ne sera affiché. Relancez l&apos;application pour afficher la fenêtre principale.</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>Redémarrage nécessaire</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>La modification prendra effet après le redémarrage de %1.</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>Archive locale</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Choisir un dossier</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>Faible</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>sensitivity</comment>
        <translation>Moyenne</translation>
    </message>
    <message>
        <source>High</source>
        <comment>sensitivity</comment>
        <translation>Élevée</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Sensibilité</translation>
    </message>
</context>
<context>
    <name>OnvifCustomEventsDialog</name>
    <message>
        <source>Events</source>
        <translation>Événements</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Paramètres...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Désactiver</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Activer</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>Nom de sujet d&apos;événement incorrect, veuillez choisir un événement valide.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>Voulez-vous vraiment effacer la configuration actuelle et rétablir la configuration par défaut ?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>Voulez-vous vraiment supprimer l&apos;événement
« %1 » ?</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>Événements ONVIF actualisés</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>Le service ONVIF est indisponible ou les paramètres de l&apos;appareil sont incorrects.</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>Paramètres des événements ONVIF</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>Cet événement n&apos;est pas pris en charge par l&apos;appareil ; ses paramètres ont peut-être été modifiés.</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>Veuillez saisir le nom.</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>Le sujet est vide.</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>Données inconnues.</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>La valeur des données est vide, veuillez saisir une valeur valide.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>Sujet :</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Type :</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Données :</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Valeur :</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>Répétition automatique :</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>Effacer le moniteur d&apos;événements</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Heure</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Opération</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>Sujet</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>Sources</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Données</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>Arrêter la surveillance des événements</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>Démarrer la surveillance des événements</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Ajouter</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>Personnalisation</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Adresse e-mail :</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Nom du serveur :</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>p. ex. Chalet, Service du personnel</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Associer</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>Mon serveur vidéo</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Impossible d&apos;associer le serveur au compte</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Erreur de connexion réseau</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Le compte &lt;b&gt;%1&lt;/b&gt; n&apos;existe pas</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Il existe déjà un serveur nommé &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>Le serveur a bien été associé à votre compte.</translation>
    </message>
</context>
<context>
    <name>PtzPage</name>
    <message>
        <source>URL:</source>
        <translation>URL :</translation>
    </message>
</context>
<context>
    <name>QApplication</name>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>Cet événement n&apos;est pas pris en charge par l&apos;appareil ; ses paramètres ont peut-être été modifiés.</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>Droits insuffisants pour accéder au fichier de configuration.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>Impossible d&apos;ouvrir le fichier de configuration %1 : %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>Impossible de lire le fichier de configuration %1 : %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>Le fichier de configuration %1 est endommagé et n&apos;a pas pu être mis de côté. Il a été laissé tel quel ; déplacez-le ou réparez-le, puis relancez le programme.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>Impossible d&apos;utiliser le fichier de configuration %1 : %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>Le fichier de configuration %1 est endommagé à la ligne %2 et ne peut pas être utilisé. Il a été conservé sous %3. L&apos;assistant de configuration démarre comme au premier lancement.</translation>
    </message>
</context>
<context>
    <name>RecordingPage</name>
    <message>
        <source>High</source>
        <translation>Haute</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Moyenne</translation>
    </message>
    <message>
        <source>High+Medium</source>
        <translation>Haute+Moyenne</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Basse</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>Haute+Basse</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;Attention&lt;/b&gt; : l&apos;archive est désactivée. La vidéo ne sera pas enregistrée.</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>désactivé</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>continu</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>sur détection</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>planifié</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>stockage embarqué</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>Votre mode d&apos;enregistrement actuel est &lt;b&gt;%1&lt;/b&gt;. Vous pouvez le modifier dans la &lt;a href=tab.Recording&gt;page des paramètres d&apos;enregistrement&lt;/a&gt;.</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>Voulez-vous vraiment supprimer l&apos;archive &lt;b&gt;%1&lt;/b&gt; ?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>Déplacer les caméras de l&apos;archive &lt;b&gt;%1&lt;/b&gt; vers</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>Supprimer le dossier « %1 »</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>connexion refusée (%1) : vérifiez l&apos;adresse et le port</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>pas de réponse à temps (%1) : vérifiez que la caméra est allumée et joignable</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>pas de réponse après la connexion (%1) : vérifiez le port et le chemin</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>nom d&apos;utilisateur ou mot de passe refusé (%1) : vérifiez-les dans les réglages de la caméra</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>aucun flux à ce chemin (%1) : vérifiez le chemin dans l&apos;adresse</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>caméra injoignable (%1) : vérifiez le réseau et l&apos;adresse</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>connexion fermée par la caméra (%1) : vérifiez qu&apos;elle est allumée</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>Paramètres du DVR/NVR</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Paramètres...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>Utiliser ce DVR/NVR</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>Ne pas utiliser ce DVR/NVR</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Utiliser cette caméra</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Ne pas utiliser cette caméra</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Aperçu...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Ajouter un DVR/NVR...</translation>
    </message>
    <message>
        <source>DVR/NVR</source>
        <translation>DVR/NVR</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>Voulez-vous vraiment supprimer %1 et tous ses canaux ?</translation>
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
        <translation>Paramètres...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Utiliser cette caméra</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Ne pas utiliser cette caméra</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Aperçu...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Ajouter une caméra IP...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>Voulez-vous vraiment supprimer %1 ?</translation>
    </message>
    <message>
        <source>IP cameras</source>
        <translation>Caméras IP</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - ne diffuse pas : %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Preview...</source>
        <translation>Aperçu...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Paramètres...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Utiliser cette caméra</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Ne pas utiliser cette caméra</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>Définir l&apos;entrée audio</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>Non configuré</translation>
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
        <translation>A&amp;fficher</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Démarrer</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>&amp;Paramètres...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>&amp;Assistant de configuration...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>À propos de &amp;Koravel...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>À &amp;propos...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>Rechercher les &amp;mises à jour...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>&amp;Compte...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Accéder à votre compte Koravel</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Débogage</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Ajouter une caméra IP...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Ajouter un DVR/NVR...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>Rechercher des appareils...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Ajouter un appareil</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>Ma&amp;squer</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Général</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>À propos...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Tous droits réservés.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>Impossible de démarrer %1.</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>Impossible d&apos;écrire les paramètres dans %1.</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>Serveur démarré.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to stop the service.</source>
        <translation>Vous n&apos;avez pas les droits nécessaires pour arrêter le service.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>Impossible d&apos;arrêter %1.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Remarque :&lt;/b&gt; le serveur vidéo continuera de fonctionner en arrière-plan après la fermeture de l&apos;application.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>Le serveur vidéo est en cours d&apos;exécution. Voulez-vous l&apos;arrêter avant de quitter ?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>Arrêter le serveur vidéo et quitter</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>Quitter sans arrêter le serveur vidéo</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>Laisser le serveur vidéo en marche et quitter</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>Le service est marqué pour suppression. Redémarrez l&apos;ordinateur, puis relancez %1.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>Vous n&apos;avez pas les droits nécessaires pour démarrer le service.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>Le chemin de l&apos;archive vidéo est incorrect ou le dossier d&apos;archive n&apos;est pas inscriptible.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Un autre programme utilise les ports réseau nécessaires à la visualisation locale.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Un pare-feu ou un antivirus bloque %1.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>Cause la plus probable :</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Causes les plus probables :</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>&amp;Adresse locale...</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>La limite de threads du système est atteinte : le serveur n&apos;a pas pu en démarrer un autre.</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>L&apos;archive &quot;%1&quot; n&apos;enregistre rien : %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>Un autre programme utilise le port %1, dont la vue locale a besoin. Arrêtez ce programme, ou quittez Koravel Server, indiquez un autre port comme &quot;streamerPort&quot; dans la section &quot;localView&quot; de %2 et relancez-le.</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>la section « archive »</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>l&apos;entrée de ce dossier dans « archives »</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>le disque de %1 est presque plein : %2 libres, moins de la moitié des %3 que l&apos;archive laisse libres pour le système.</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>Libérez de l&apos;espace sur ce disque, ou quittez Koravel Server, réduisez « criticalAvailDiskSpace » (en Mo) dans %1 de %2 et relancez-le.</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>le disque de %1 est plein : %2 libres sur %3. Libérez de l&apos;espace sur ce disque.</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Appareils</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A camera that does not play, in the tray&apos;s tooltip and balloon: %1 its name, %2 why.</extracomment>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first cameras that do not play in the tray&apos;s tooltip: %1 how many more do not.</extracomment>
        <translation>... et %1 de plus</translation>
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
        <translation>Jeu</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>Ven</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>Sam</translation>
    </message>
    <message>
        <source>Sun</source>
        <translation>Dim</translation>
    </message>
</context>
<context>
    <name>SchedulePage</name>
    <message>
        <source>Settings on this page take effect only when the recording mode is &lt;b&gt;by schedule&lt;/b&gt;.</source>
        <translation>Les paramètres de cette page ne s&apos;appliquent qu&apos;en mode d&apos;enregistrement &lt;b&gt;planifié&lt;/b&gt;.</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>Assistant de configuration de %1</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>Pour restaurer la configuration de Koravel Server depuis le cloud,&lt;br/&gt;saisissez l&apos;adresse e-mail et le mot de passe de votre compte Koravel.</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>Saisissez l&apos;adresse e-mail et le mot de passe du compte Koravel dont la configuration sera copiée.</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>Interrompre la configuration ?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>Choisissez une option de configuration</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Votre compte Koravel</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Inscription à Koravel</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>Connectez vos caméras</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Caméras</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>Paramètres de l&apos;archive</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>Installation terminée</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>Configurations disponibles</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>Configuration restaurée</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>Copier depuis quel compte ?</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>Configuration copiée</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Notre algorithme avancé de vision par ordinateur analyse la vidéo et l&apos;audio entrants.&lt;br/&gt;Tous les mouvements et bruits suspects seront enregistrés dans l&apos;archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>Activer l&apos;enregistrement dans l&apos;archive.</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Chemin :</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 Go disponibles sur 100</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>Go</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Espace de stockage :</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Paramètres avancés...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;Pour plus de fiabilité, nous vous recommandons d&apos;activer notre option d&apos;archive dans le cloud. Vous pourrez le faire dans votre compte Koravel une fois l&apos;installation terminée.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Choisir un dossier</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>Page de l&apos;assistant</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Recherche des appareils...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Aucun appareil n&apos;a été trouvé. &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Relancez la recherche&lt;/span&gt;&lt;/a&gt; ou ajoutez manuellement une caméra IP ou un DVR/NVR.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Ces appareils ont été détectés automatiquement. Si l&apos;appareil voulu ne figure pas dans la liste, ajoutez-le manuellement.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Nouvelle recherche</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>Ajouter caméra IP</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>Ajouter un DVR/NVR</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Attention</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>Vous n&apos;avez sélectionné aucune caméra dans la liste. Voulez-vous vraiment continuer ?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Caméras</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;À l&apos;étape suivante, Koravel recherchera les appareils disponibles.&lt;br/&gt;Vérifiez que toutes vos webcams, caméras IP et DVR/NVR sont connectés.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choisissez une configuration de Koravel Server dans la liste.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Aucune configuration de Koravel Server à restaurer.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>online</source>
        <translation>en ligne</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>hors ligne</translation>
    </message>
    <message>
        <source>The server with the selected configuration is connected to the cloud. Restoring that configuration may cause errors. Are you sure you want to continue?</source>
        <translation>Le serveur ayant la configuration sélectionnée est connecté au cloud. Restaurer cette configuration peut provoquer des erreurs. Voulez-vous vraiment continuer ?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>Les paramètres d&apos;archive de la configuration sélectionnée sont incorrects. Les utiliser pourrait déstabiliser votre système. Voulez-vous continuer avec l&apos;archive désactivée ?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>Configurations</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Erreur réseau.&lt;/p&gt;&lt;p&gt;Vérifiez votre connexion réseau.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authentification...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Adresse e-mail ou mot de passe incorrect.&lt;/p&gt;&lt;p&gt;Vérifiez la disposition du clavier et la touche Verr. Maj.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Recherche des configurations de Koravel Server disponibles dans le cloud Koravel...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Impossible de charger les configurations de Koravel Server.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Adresse e-mail :</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Aucune configuration de Koravel Server à copier.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>Le serveur source et le serveur de destination sont identiques</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Il semble que vous n&apos;ayez pas encore de compte Koravel.&lt;br/&gt;Saisissez votre adresse e-mail et un mot de passe pour en créer un. C&apos;est gratuit.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Adresse e-mail :</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe :</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>Confirmation :</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;J&apos;accepte les &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Conditions d&apos;utilisation&lt;/span&gt;&lt;/a&gt; et la &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Politique de confidentialité&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>Les mots de passe ne correspondent pas.</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>Important :</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>Vérifiez que votre adresse e-mail est correcte. Sinon, vous ne pourrez ni recevoir de notifications ni gérer une partie de vos paramètres. Continuer ?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Impossible de créer le compte Koravel</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Erreur de connexion réseau</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Il existe déjà un compte nommé &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Impossible d&apos;associer le serveur au compte Koravel</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Création de votre compte Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;Félicitations !&lt;/b&gt;&lt;br/&gt;Votre %1 est configuré et prêt à l&apos;emploi.</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Se connecter à votre compte Koravel</translation>
    </message>
</context>
<context>
    <name>SetupWizardHeaderWidget</name>
    <message>
        <source>Step %1</source>
        <translation>Étape %1</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Étape %1 sur %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>Nouvelle configuration</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>Créer un nouveau serveur, rechercher les caméras et configurer l&apos;archive.</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>Restaurer la configuration</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>Utiliser la configuration existante d&apos;un serveur déjà configuré.</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>Copier la configuration</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>Créer rapidement une nouvelle configuration à partir d&apos;une configuration existante.</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Erreur de connexion réseau</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Le compte &lt;b&gt;%1&lt;/b&gt; n&apos;existe pas</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Il existe déjà un serveur nommé &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Saisissez l&apos;adresse e-mail associée à votre compte Koravel.&lt;/p&gt;&lt;p&gt;Si vous n&apos;êtes pas encore inscrit, un compte Koravel sera créé automatiquement.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Adresse e-mail :</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Maison</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Bureau</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Magasin</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>Chantier</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>Salle de jeux</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>Salon</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>Cuisine</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>Chambre</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Rue</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>Espace animaux</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>Emplacement de la caméra</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Emplacement :</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Impossible d&apos;associer le serveur au compte</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>Utiliser sans compte</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>Regarder et enregistrer uniquement sur cet ordinateur ; les lecteurs accèdent au serveur par son adresse locale (Aide, Adresse locale...)</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>Association du serveur à votre compte Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Cliquez sur « Terminer » pour appliquer la configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>Utilisez notre service de vidéosurveillance dans le cloud</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>pour accéder à vos caméras et enregistrements par Internet, où que vous soyez.</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>Installation</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>facile</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>Alertes de mouvement </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>et de son</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Enregistrement</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>dans le cloud</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Regardez</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>partout</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>Impossible de démarrer la capture vidéo de cette webcam :</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>Impossible de démarrer la capture vidéo de ces webcams :</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Fermez les autres programmes susceptibles d&apos;utiliser vos webcams, ou installez un logiciel permettant à plusieurs applications de partager une webcam (p. ex. &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</translation>
    </message>
</context>
<context>
    <name>StringRequestDialog</name>
    <message>
        <source>Substreams</source>
        <translation>Sous-flux</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no scheme, such as rtsp:// or http://.</source>
        <translation>« %1 » n&apos;a pas de schéma, comme rtsp:// ou http://.</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>Le port « %1 » n&apos;est pas un nombre compris entre 1 et 65535.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>« %1 » n&apos;est pas une URL valide : %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>Éditeur de sous-flux</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>Sous-flux</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>Modification synchronisée des URL de flux</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>Modification indépendante des URL de flux</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>L&apos;URL de « %1 » ne peut pas être utilisée. %2</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Arrêté</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Démarrage</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>Démarré | Connecté au cloud</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>Démarré | Pas de connexion au cloud</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Arrêt en cours</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(non associé à Koravel)&lt;/i&gt;</translation>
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
        <translation>Activer la détection sonore</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Seuil de déclenchement&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>Activer la détection de mouvement</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>Utiliser la détection de mouvement logicielle</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Événements</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Sensibilité&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Zones exclues de la détection de mouvement&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>Supprimer toutes les zones</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>Activer le PTZ</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL :</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>Modifier l&apos;URL</translation>
    </message>
</context>
<context>
    <name>Ui::PtzWidget</name>
    <message>
        <source>Zoom in</source>
        <translation>Zoom avant</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Zoom arrière</translation>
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
        <translation>Icône</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Mode&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Ne pas enregistrer la vidéo de cette caméra&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continu</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Enregistrer en continu la vidéo de cette caméra&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>Sur détection</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Enregistrer la vidéo lorsque la détection de &lt;a href=&quot;tab.MotionDetector&quot;&gt;mouvement&lt;/a&gt; et/ou &lt;a href=&quot;tab.AudioDetector&quot;&gt;sonore&lt;/a&gt; se déclenche&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>Planifié</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Configurer l&apos;enregistrement selon une &lt;a href=&quot;tab.Schedule&quot;&gt;planification&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>Paramètres de planification</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>Stockage embarqué</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Utiliser l&apos;archive locale de l&apos;appareil (p. ex. carte SD)&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Paramètres&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>Qualité d&apos;enregistrement :</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>Archive :</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>Correction du fuseau horaire de l&apos;archive</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>Essayez cette option si l&apos;heure de l&apos;archive pose problème.</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>Sur détection</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continu</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Désactiver l&apos;enregistrement</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Modifier...</translation>
    </message>
</context>
<context>
    <name>Ui::ScheduleSetupDialog</name>
    <message>
        <source>Scheduled recording settings</source>
        <translation>Paramètres d&apos;enregistrement planifié</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 heure</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 minutes</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 minutes</translation>
    </message>
    <message>
        <source>Detector triggered</source>
        <translation>Sur détection</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>Enregistrement sur détection de mouvement</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Continu</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>Enregistrement continu</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>Éteindre la caméra</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Désactiver l&apos;enregistrement</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>Rechercher un événement...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>Ajouter un événement ONVIF</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Réinitialiser</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>Réinitialiser les filtres configurés</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Actualiser la configuration</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>Actualiser la configuration ONVIF de l&apos;appareil</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>Icône</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texte</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Aucune information sur les mises à jour n&apos;est disponible.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 est à jour.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Une nouvelle version de %1 est disponible (%2).&lt;br/&gt;Vous pouvez la télécharger sur &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>le serveur de mises à jour %1 est injoignable. Vérifiez la connexion réseau et le proxy dans les Paramètres, puis réessayez.</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>le serveur de mises à jour %1 n&apos;a pas donné de réponse exploitable. Réessayez plus tard.</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>Checking for updates...</source>
        <translation>Recherche de mises à jour...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;La recherche de mises à jour a échoué : %1&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>VideoOutputWidget</name>
    <message>
        <source>Video</source>
        <translation>Vidéo</translation>
    </message>
    <message>
        <source>codec:</source>
        <translation>codec :</translation>
    </message>
    <message>
        <source>resolution:</source>
        <translation>résolution :</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>Pas d&apos;audio</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>format d&apos;échantillon :</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>fréquence d&apos;échantillonnage :</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>canaux :</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>Un codec vidéo autre que %1 peut augmenter la charge du processeur.</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Récupération des informations de l&apos;appareil...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;Aucune&gt;</translation>
    </message>
</context>
</TS>
