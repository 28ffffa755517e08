<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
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
        <translation>&amp;Parar</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>&amp;Parando</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>Quadro</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>Núcleo</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>Limite de FPS (0 = ilimitado):</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>Fluxo:</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>Largura mín. do quadro de entrada:</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>Altura mín. do quadro de entrada:</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>Limite de largura para redução:</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>Contar FPS:</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>Período de relatório de FPS:</translation>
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
        <translation>Média</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Baixa</translation>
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
        <translation>Formulário</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>Melhor captura do rosto</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Pasta de saída:</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Caminho dos dados do Photomaker:</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>Máx. de arquivos:</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>Máx. de quadros sem detecção:</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>Fator de escala mín. do rosto:</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>Fator de escala máx. do rosto:</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>Confiança mín. do detector:</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>Limiar máx. de rotação:</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>Limiar mín. de pontuação da melhor captura:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Escolher pasta</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>Formulário</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>Rostos</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Pasta de saída:</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>Os dados de saída do módulo, como imagens de rostos detectados, serão salvos nesta pasta</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>Correspondência facial automática local</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>Banco de dados em memória:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Local:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Limite de tempo:</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>Limite de correspondências:</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>Limiar de correspondência:</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>Imagens de rostos detectados</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>Salvar as imagens de rostos detectados na pasta de saída</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>Salvar imagens</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>Excluir na inicialização as imagens de rostos salvas na pasta de saída</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>Limpar imagens na inicialização</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>Reconhecimento facial</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>Sexo, idade e etnia</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>Detectar dados demográficos</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>Alegria, tristeza, raiva, surpresa etc.</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>Detectar emoções</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>Chapéu, óculos, tipo de pelos faciais</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>Detectar atributos faciais</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>Rastreamento de rostos</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>Política de eventos de detecção facial:</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>Atraso máx. do relatório de início do rastreamento:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Somente para as políticas &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Relatório de início rápido&amp;quot;&lt;/span&gt; e &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Relatório periódico&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>Período de relatório do rastreamento:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Somente para a política &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Relatório periódico&amp;quot;&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>Tamanho do rosto detectado (porcentagem da largura e altura do quadro)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>Mínimo:</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>Rostos com largura menor que este valor não serão detectados</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>Rostos com altura menor que este valor não serão detectados</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>Máximo:</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>Rostos com largura maior que este valor não serão detectados</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>Rostos com altura maior que este valor não serão detectados</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>Usar filtragem para reduzir as detecções falsas</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>Filtragem de detecções falsas</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>Limiar de confiança:</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>Um valor maior significa menos detecções falsas, mas também menos detecções verdadeiras</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>Restaurar as configurações padrão</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>Aguardar o fim do rastreamento</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>Gerar um evento de detecção por rosto detectado quando o rosto sair do quadro. A melhor captura é escolhida entre todas as capturas do rosto durante o rastreamento.</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>Relatório de início rápido</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>Gerar dois eventos por rosto: um no início do rastreamento (no máximo após o atraso máx. do relatório de início do rastreamento) e outro depois que o rosto detectado sair do quadro.</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>Relatório periódico</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>Gerar vários eventos por rosto. O primeiro é gerado no início do rastreamento e os seguintes quando uma nova melhor captura é encontrada, não antes do período de relatório do rastreamento.</translation>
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
        <translation>O pacote &lt;i&gt;%1&lt;/i&gt; não está instalado</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>Módulo indisponível</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Escolher pasta</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>Formulário</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>Gravação de quadros</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>Pasta de saída:</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Ativado</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>Prefixo do arquivo:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Escolher pasta</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>Formulário</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>Módulos de análise</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>Formulário</translation>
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
        <translation>Formulário</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>Sabotagem</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>Usar detector de obstrução total</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>Usar detector de obstrução parcial</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>Usar detector de desfoque</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>Sensibilidade de obstrução total:</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>Sensibilidade de obstrução parcial:</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>Sensibilidade de desfoque:</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>Período de relatório de eventos (em milissegundos):</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>Quadro</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avançado</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>Emoções: detectar somente alegria (rostos sorridentes)</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>Algoritmo de detecção de rastreamento</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>Algoritmo de detecção de pontos</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>Período de detecção do rastreamento</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>Configurações do arquivo</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nome:</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>Usar arquivo</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Caminho:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Espaço de armazenamento:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 de 100 GB disponíveis</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>Definir como padrão</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>Usar o arquivo &quot;%1&quot; como padrão</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>Configurações do arquivo [padrão]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>Nenhum nome de arquivo foi informado.</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>Caminho do arquivo local inválido</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>A pasta &quot;%1&quot; já está sendo usada pelo arquivo &lt;b&gt;%2&lt;/b&gt;. Escolha outra pasta.</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Escolher pasta</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>Caminho do arquivo incorreto</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Pasta do arquivo sem permissão de leitura</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Pasta do arquivo sem permissão de gravação</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>A pasta %1 não existe</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 não é uma pasta</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>Não é possível ler o espaço livre de %1</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>%1 de %2 disponíveis</translation>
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
        <translation>Defina &quot;Espaço de armazenamento&quot; como %1 ou menos, ou escolha uma pasta num disco maior.</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>Escolha uma pasta num disco com mais espaço livre, ou liberte espaço neste disco.</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>Escolha uma pasta que exista e que o Koravel Server possa ler e escrever.</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>Aplicar estas definições mesmo assim?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>O espaço de armazenamento do arquivo, %1, não cabe nos %2 disponíveis no disco de %3 (%4 no total), dos quais o servidor mantém %5 livres.</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>Baixo</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>Médio</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>Alto</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>Limiar de ativação</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>Janela de visualização</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configurações...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>Qualidade:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fechar</translation>
    </message>
    <message>
        <source>High</source>
        <comment>stream quality</comment>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>stream quality</comment>
        <translation>Média</translation>
    </message>
    <message>
        <source>Low</source>
        <comment>stream quality</comment>
        <translation>Baixa</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>Visualização</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>Vídeo indisponível</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>Vídeo indisponível: %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>Informações do dispositivo</translation>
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
        <translation>Descrição do modelo</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>Nome do modelo</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Número de série</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>URL de configuração</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device</source>
        <translation>Dispositivo</translation>
    </message>
    <message>
        <source>Device discovery</source>
        <translation>Descoberta de dispositivos</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>Atualizar a lista de dispositivos</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Descrição</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Adicionar...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informações</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>Ir para a página de configuração</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>Atualizando a lista de dispositivos...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configurações...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configurações</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>Dispositivo desconhecido</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>Dispositivos encontrados</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Name:</source>
        <translation>Nome:</translation>
    </message>
    <message>
        <source>Camera settings</source>
        <translation>Configurações da câmera</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Geral</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Gravação</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>Detector de movimento</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>Detector de som</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Agendamento</translation>
    </message>
    <message>
        <source>PTZ</source>
        <translation>PTZ</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Análise</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Não usar esta câmera</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usar esta câmera</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>Os campos destacados em &lt;span style=&quot;background-color: #ff8888;&quot;&gt;vermelho&lt;/span&gt; não podem ficar vazios.</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>Outro dispositivo também se chama &quot;%1&quot;: a lista de dispositivos e os endereços locais mostrarão ambos com esse nome.</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Fabricante e modelo&lt;/h4&gt;</translation>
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
        <translation>Canais:</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Rede&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Visualização</translation>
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
        <translation>Usuário:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Senha:</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Atualizar configuração</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Áudio&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>Usar fonte de áudio:</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Visualização...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>Configurações avançadas</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>Usar fluxo de visualização</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>Canal:</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>Usar uma porta não padrão para receber vídeo e áudio:</translation>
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
        <translation>Câmera %1</translation>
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
        <translation>Abrir no navegador...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;Outro fabricante&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>Porta HTTP:</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>Usar HTTPS</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>O dispositivo suporta o protocolo %1.
Atualize a configuração para acessar os recursos avançados do dispositivo.</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>Microfone embutido (se houver)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;Padrão&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>A nova configuração tem menos canais disponíveis do que a anterior. Deseja realmente aplicar a nova configuração?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>Usuário ou senha incorretos</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>O dispositivo não suporta ONVIF ou suas configurações estão incorretas.
Verifique as configurações do dispositivo e tente novamente.</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>Usar a GPU para a transcodificação de vídeo</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;A transcodificação por GPU não está configurada.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Sua configuração de hardware não é suportada.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;A transcodificação por GPU está configurada.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Atualizar configuração</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>Testando os recursos de hardware...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>Ocorreu um erro ao configurar a transcodificação por GPU.</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>Vídeo ao vivo de &quot;%1&quot; (FLV): %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>Visualização de &quot;%1&quot; (JPEG): %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>Endereço local</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>A visualização local está desativada: os players não conseguem acessar as câmeras deste servidor por HTTP. A opção &quot;Usar sem conta&quot; do assistente de configuração a ativa.</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>Os players deste computador (ffplay, mpv, VLC) abrem estes endereços enquanto o servidor está em execução. O token neles é a senha da visualização local: não o compartilhe.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation>Endereços</translation>
    </message>
</context>
<context>
    <name>LocalArchiveManager</name>
    <message>
        <source>Local archive manager</source>
        <translation>Gerenciador de arquivos locais</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Adicionar...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>Ocorreu um erro ao excluir &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>Caminho do arquivo incorreto</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>Pasta do arquivo sem permissão de leitura</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>Pasta do arquivo sem permissão de gravação</translation>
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
        <translation>Caminho</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>Arquivo local %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>O arquivo &lt;b&gt;%1&lt;/b&gt; é usado por câmeras e não há outro arquivo para onde movê-las.</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 GB, pasta criada ao clicar em “Concluir”</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>Arquivos locais</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>Salvar eventos em um banco de dados local (ex.: detecções de rostos)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>Usar armazenamento local</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>Caminho do banco de dados:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>Limite de tempo:</translation>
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
        <translation>Escolher pasta</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Configurações</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Geral</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Personalização</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>Vincular o servidor a outra conta Koravel...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>Não tem uma conta Koravel?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Arquivo</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Caminho:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Espaço de armazenamento:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 de 100 GB disponíveis</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Configurações avançadas...</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>Iniciar o Koravel Server com o sistema</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>Avisar quando houver atualizações disponíveis</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>Remover o ícone da área de notificação</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>Visualização local</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>Redefinir senha</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>Configurações de rede</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>Porta de streaming:</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>Restaurar padrão</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>Avançado</translation>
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
        <translation>Usuário:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Senha:</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Configurações de gravação de webcams</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Resolução:</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>Formato de vídeo:</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>Taxa de bits:</translation>
    </message>
    <message>
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>Taxa de quadros:</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>Ativar a criptografia dos dados transmitidos pela Internet</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>A conexão com a nuvem é sempre criptografada</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>Ativar a assistência remota</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>Eventos locais</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>Análise</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>Análise [legado]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>Registro de detecção de movimento (beta)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;Permite procurar vídeos com movimento em uma área específica do quadro.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>Tamanho do registro:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;As configurações desta página só estão disponíveis quando a gravação no arquivo está ativada.&lt;br /&gt;Você pode ativá-la na &lt;a href=tab.General&gt;página de configurações gerais&lt;/a&gt;.&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>Iniciar o %1 com o sistema</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Média</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Baixa</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0,5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>Crie uma.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;Este servidor não está vinculado a nenhuma conta.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>Vincular o servidor à minha conta...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Este servidor está vinculado a &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;com o nome &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>Vincular o servidor a outra conta...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>Definir senha...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Alterar senha...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Nova senha</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>Observação: altere estas configurações somente se souber exatamente o que está fazendo.</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>Observação: você selecionou a opção “Remover o ícone da área de notificação”. O programa não aparecerá na bandeja do sistema, a janela principal ficará oculta na inicialização e nenhuma mensagem será exibida. Execute o aplicativo novamente para mostrar a janela principal.</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>Reinicialização necessária</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>A alteração terá efeito depois que você reiniciar o %1.</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>Arquivo local</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Escolher pasta</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>Baixa</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>sensitivity</comment>
        <translation>Média</translation>
    </message>
    <message>
        <source>High</source>
        <comment>sensitivity</comment>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Sensibilidade</translation>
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
        <translation>Remover</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configurações...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Desativar</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Ativar</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>Nome do tópico do evento incorreto; escolha um evento válido.</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>Tem certeza de que deseja limpar a configuração atual e restaurar a configuração padrão?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>Tem certeza de que deseja remover o evento
&quot;%1&quot;?</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>Eventos ONVIF atualizados com sucesso</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>O serviço ONVIF está indisponível ou as configurações do dispositivo estão incorretas.</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>Configurações de eventos ONVIF</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>Este evento não é suportado pelo dispositivo; as configurações do dispositivo podem ter sido alteradas.</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>Digite o nome.</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>O tópico está vazio.</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>Dados desconhecidos.</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>O valor dos dados está vazio; digite um valor válido.</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nome:</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>Tópico:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Tipo:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Dados:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>Valor:</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>Repetição automática:</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>Limpar o monitor de eventos</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operação</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>Tópico</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>Origens</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Dados</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>Parar o monitoramento de eventos</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>Iniciar o monitoramento de eventos</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Adicionar</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>Personalização</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Endereço de e-mail:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Nome do servidor:</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>ex.: Casa de campo, Departamento pessoal</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Vincular</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>Meu servidor de vídeo</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Não é possível vincular o servidor à conta</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Erro de conexão de rede</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>A conta &lt;b&gt;%1&lt;/b&gt; não existe</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Já existe um servidor chamado &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>O servidor foi vinculado à sua conta com sucesso.</translation>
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
        <translation>Este evento não é suportado pelo dispositivo; as configurações do dispositivo podem ter sido alteradas.</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>Permissões insuficientes para acessar o arquivo de configuração.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>Não é possível abrir o arquivo de configuração %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>Não é possível ler o arquivo de configuração %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>O arquivo de configuração %1 está danificado e não pôde ser movido. Ele foi mantido como está; mova-o ou repare-o e inicie o programa novamente.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>Não é possível usar o arquivo de configuração %1: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>O arquivo de configuração %1 está danificado na linha %2 e não pode ser usado. Ele foi guardado como %3. O assistente de configuração é iniciado como na primeira execução.</translation>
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
        <translation>Média</translation>
    </message>
    <message>
        <source>High+Medium</source>
        <translation>Alta+Média</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Baixa</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>Alta+Baixa</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;Aviso&lt;/b&gt;: o arquivo está desativado. O vídeo não será gravado.</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>desativado</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>contínua</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>por detecção</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>agendada</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>armazenamento na câmera</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>Seu modo de gravação atual é &lt;b&gt;%1&lt;/b&gt;. Você pode alterá-lo na &lt;a href=tab.Recording&gt;página de configurações de gravação&lt;/a&gt;.</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>Tem certeza de que deseja excluir o arquivo &lt;b&gt;%1&lt;/b&gt;?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>Migrar as câmeras do arquivo &lt;b&gt;%1&lt;/b&gt; para</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>Remover a pasta &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>ligação recusada (%1): verifique o endereço e a porta</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>sem resposta a tempo (%1): verifique se a câmara está ligada e acessível</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>sem resposta após ligar (%1): verifique a porta e o caminho</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>nome de utilizador ou palavra-passe recusados (%1): verifique-os nas definições da câmara</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>nenhum fluxo nesse caminho (%1): verifique o caminho no endereço</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>câmara inacessível (%1): verifique a rede e o endereço</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>ligação fechada pela câmara (%1): verifique se está ligada</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>Configurações do DVR/NVR</translation>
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
        <translation>Configurações...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remover</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>Usar este DVR/NVR</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>Não usar este DVR/NVR</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usar esta câmera</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Não usar esta câmera</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Visualização...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Adicionar DVR/NVR...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>Tem certeza de que deseja remover %1 e todos os seus canais?</translation>
    </message>
</context>
<context>
    <name>RosterTreeIpcamCategory</name>
    <message>
        <source>IP cameras</source>
        <translation>Câmeras IP</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configurações...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remover</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usar esta câmera</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Não usar esta câmera</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>Visualização...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Adicionar câmera IP...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>Tem certeza de que deseja remover %1?</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - não reproduz: %2</translation>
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
        <translation>Visualização...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Configurações...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>Usar esta câmera</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>Não usar esta câmera</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remover</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>Definir entrada de áudio</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>Não configurado</translation>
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
        <translation>&amp;Configurações...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>&amp;Assistente de configuração...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>Sobre o &amp;Koravel...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>So&amp;bre...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Sair</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>&amp;Verificar atualizações...</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>Endereço &amp;local...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>C&amp;onta...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Ir para sua conta Koravel</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Depuração</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>Adicionar câmera IP...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>Adicionar DVR/NVR...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>Procurar dispositivos...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>Adicionar dispositivo</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>Oc&amp;ultar</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Geral</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>A&amp;juda</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Sobre...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Todos os direitos reservados.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>Não é possível iniciar o %1.</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>Não foi possível gravar as configurações em %1.</translation>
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
        <translation>Você não tem privilégios suficientes para parar o serviço.</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>Não é possível parar o %1.</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Observação:&lt;/b&gt; o servidor de vídeo continuará em execução em segundo plano depois que você sair do aplicativo.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>O servidor de vídeo está em execução. Deseja pará-lo antes de sair?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>Parar o servidor de vídeo e sair</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>Sair sem parar o servidor de vídeo</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>Manter o servidor de vídeo em execução e sair</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>O serviço está marcado para exclusão. Reinicie o computador e inicie o %1 novamente.</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>Você não tem privilégios suficientes para iniciar o serviço.</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>O caminho do arquivo de vídeo está incorreto ou a pasta do arquivo não permite gravação.</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>Outro programa está usando as portas de rede necessárias para a visualização local.</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>Um firewall ou antivírus está bloqueando o %1.</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>Causa mais provável:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Causas mais prováveis:</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>O limite de threads do sistema foi atingido: o servidor não pôde iniciar outra.</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>O arquivo &quot;%1&quot; não grava nada: %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>Outro programa está usando a porta %1, de que a visualização local precisa. Pare esse programa, ou saia do Koravel Server, defina outra porta como &quot;streamerPort&quot; na seção &quot;localView&quot; de %2 e inicie-o novamente.</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>a secção &quot;archive&quot;</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>a entrada desta pasta em &quot;archives&quot;</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>o disco de %1 está quase cheio: %2 livres, menos de metade dos %3 que o arquivo deixa livres para o sistema.</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>Liberte espaço nesse disco, ou saia do Koravel Server, reduza &quot;criticalAvailDiskSpace&quot; (em MB) em %1 de %2 e inicie-o novamente.</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>o disco de %1 está cheio: %2 livres de %3. Liberte espaço nesse disco.</translation>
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
        <translation>... e mais %1</translation>
    </message>
</context>
<context>
    <name>ScheduleCanvas</name>
    <message>
        <source>Mon</source>
        <translation>Seg</translation>
    </message>
    <message>
        <source>Tue</source>
        <translation>Ter</translation>
    </message>
    <message>
        <source>Wed</source>
        <translation>Qua</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>Qui</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>Sex</translation>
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
        <translation>As configurações desta página só têm efeito quando o modo de gravação é &lt;b&gt;agendada&lt;/b&gt;.</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>Assistente de configuração do %1</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>Para restaurar a configuração do Koravel Server a partir da nuvem,&lt;br/&gt;digite o endereço de e-mail e a senha da sua conta Koravel.</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>Digite o endereço de e-mail e a senha da conta Koravel da qual a configuração será copiada.</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>Interromper a configuração?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>Escolha uma opção de configuração</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Sua conta Koravel</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Cadastre-se no Koravel</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>Conecte suas câmeras</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Câmeras</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>Configurações do arquivo</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>Instalação concluída</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>Configurações disponíveis</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>Configuração restaurada</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>Copiar de qual conta?</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>Configuração copiada</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nosso avançado algoritmo de visão computacional analisa o vídeo e o áudio recebidos.&lt;br/&gt;Todos os movimentos e ruídos suspeitos serão gravados no arquivo.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>Ativar a gravação no arquivo.</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Caminho:</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>10 de 100 GB disponíveis</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>Espaço de armazenamento:</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>Configurações avançadas...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;Para maior confiabilidade, recomendamos ativar nossa opção de arquivo na nuvem. Você pode fazer isso na sua conta Koravel depois de concluir a instalação.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>Escolher pasta</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>Página do assistente</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>Procurando dispositivos...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Nenhum dispositivo foi encontrado. &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Procure novamente&lt;/span&gt;&lt;/a&gt; ou adicione uma câmera IP ou um DVR/NVR manualmente.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Estes dispositivos foram detectados automaticamente. Se o dispositivo desejado não estiver na lista, adicione-o manualmente.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>Procurar novamente</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>Adicionar câmera IP</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>Adicionar DVR/NVR</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configurações</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>Você não selecionou nenhuma câmera da lista. Tem certeza de que deseja continuar?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Câmaras</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Na próxima etapa, o Koravel procurará os dispositivos disponíveis.&lt;br/&gt;Verifique se todas as suas webcams, câmeras IP e DVRs/NVRs estão conectados.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Escolha uma configuração do Koravel Server na lista.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Não há configurações do Koravel Server para restaurar.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>online</source>
        <translation>on-line</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>off-line</translation>
    </message>
    <message>
        <source>The server with the selected configuration is connected to the cloud. Restoring that configuration may cause errors. Are you sure you want to continue?</source>
        <translation>O servidor com a configuração selecionada está conectado à nuvem. Restaurar essa configuração pode causar erros. Tem certeza de que deseja continuar?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>As configurações do arquivo na configuração selecionada estão incorretas. Usá-las pode desestabilizar o sistema. Deseja continuar com o arquivo desativado?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>Configurações</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Erro de rede.&lt;/p&gt;&lt;p&gt;Verifique sua conexão de rede.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Autenticando...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Endereço de e-mail ou senha incorretos.&lt;/p&gt;&lt;p&gt;Verifique o layout do teclado e o Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Procurando configurações do Koravel Server disponíveis na nuvem Koravel...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Não foi possível carregar as configurações do Koravel Server.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Endereço de e-mail:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Senha:</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Não há configurações do Koravel Server para copiar.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>O servidor de origem e o de destino são o mesmo</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Parece que você ainda não criou uma conta Koravel.&lt;br/&gt;Digite seu endereço de e-mail e uma senha para criar uma. É grátis.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Endereço de e-mail:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Senha:</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>Repita a senha:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Concordo com os &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Termos de Serviço&lt;/span&gt;&lt;/a&gt; e a &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Política de Privacidade&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>As senhas não coincidem.</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>Importante:</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>Verifique se digitou seu endereço de e-mail corretamente. Caso contrário, você não poderá receber notificações nem gerenciar parte das suas configurações. Continuar?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Não é possível criar a conta Koravel</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Erro de conexão de rede</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Já existe uma conta com o nome &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Não é possível vincular o servidor à conta Koravel</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Criando sua conta Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;Parabéns!&lt;/b&gt;&lt;br/&gt;Seu %1 está configurado e pronto para uso.</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Entrar na sua conta Koravel</translation>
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
        <translation>Passo %1 de %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>Nova configuração</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>Criar um novo servidor, procurar câmeras e configurar o arquivo.</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>Restaurar configuração</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>Usar a configuração existente de um servidor configurado anteriormente.</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>Copiar configuração</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>Criar rapidamente uma nova configuração a partir de uma existente.</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>Erro de conexão de rede</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>A conta &lt;b&gt;%1&lt;/b&gt; não existe</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>Já existe um servidor chamado &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Digite o endereço de e-mail associado à sua conta Koravel.&lt;/p&gt;&lt;p&gt;Se você ainda não se cadastrou, uma conta Koravel será criada automaticamente.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>Endereço de e-mail:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Casa</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>Escritório</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>Loja</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>Obra</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>Brinquedoteca</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>Sala de estar</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>Cozinha</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>Quarto</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Rua</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>Espaço dos pets</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>Local da câmera</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Local:</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Não é possível vincular o servidor à conta</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>Usar sem conta</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>Assistir e gravar somente neste computador; os players acessam o servidor pelo endereço local (Ajuda, Endereço local...)</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>Vinculando o servidor à sua conta Koravel...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Clique em “Concluir” para aplicar a configuração.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>Você pode usar nosso serviço de videomonitoramento na nuvem</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>para acessar suas câmeras e gravações pela Internet de onde estiver.</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>Instalação</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>fácil</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>Alertas de movimento </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>e som</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>Gravação</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>na nuvem</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Assista</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>de qualquer lugar</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>Não é possível iniciar a captura de vídeo desta webcam:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>Não é possível iniciar a captura de vídeo destas webcams:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Feche outros programas que possam estar usando suas webcams ou instale um software que permita que vários aplicativos compartilhem uma webcam (ex.: &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</translation>
    </message>
</context>
<context>
    <name>StringRequestDialog</name>
    <message>
        <source>Substreams</source>
        <translation>Subfluxos</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no scheme, such as rtsp:// or http://.</source>
        <translation>&quot;%1&quot; não tem esquema, como rtsp:// ou http://.</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>A porta &quot;%1&quot; não é um número de 1 a 65535.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>&quot;%1&quot; não é uma URL válida: %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>Editor de subfluxos</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>Subfluxos</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>Edição sincronizada das URLs de fluxo</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>Edição independente das URLs de fluxo</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>A URL de &quot;%1&quot; não pode ser usada. %2</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Parado</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Iniciando</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>Iniciado | Conectado à nuvem</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>Iniciado | Sem conexão com a nuvem</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Parando</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(não vinculado ao Koravel)&lt;/i&gt;</translation>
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
        <translation>Ativar a detecção de som</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Limiar de ativação&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>Ativar a detecção de movimento</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>Usar o detector de movimento por software</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>Eventos</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Sensibilidade&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Áreas excluídas da detecção de movimento&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>Remover todas as áreas</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>Ativar PTZ</translation>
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
        <translation>Aproximar</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Afastar</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>Patrulha</translation>
    </message>
</context>
<context>
    <name>Ui::RecordingPage</name>
    <message>
        <source>Icon</source>
        <translation>Ícone</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Arquivo</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Modo&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Desativado</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Não gravar vídeo desta câmera&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Contínua</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Gravar vídeo desta câmera continuamente&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>Ao acionar um detector</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Gravar vídeo quando o detector de &lt;a href=&quot;tab.MotionDetector&quot;&gt;movimento&lt;/a&gt; e/ou de &lt;a href=&quot;tab.AudioDetector&quot;&gt;som&lt;/a&gt; for acionado&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>Agendada</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Configurar a gravação por &lt;a href=&quot;tab.Schedule&quot;&gt;agendamento&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>Configurações de agendamento</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>Armazenamento na câmera</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Usar o arquivo local do dispositivo (ex.: cartão SD)&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;Configurações&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>Qualidade de gravação:</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>Arquivo:</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>Correção de fuso horário do arquivo</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>Experimente esta opção se houver problemas com o horário do arquivo.</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>Por detecção</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Contínua</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Desativar gravação</translation>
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
        <translation>Configurações de gravação agendada</translation>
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
        <translation>Por detecção</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>Gravação ao detectar movimento</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>Contínua</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>Gravação contínua</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>Desligar a câmera</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>Desativar gravação</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>Procurar evento...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Adicionar</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>Adicionar evento ONVIF</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Redefinir</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>Redefinir os filtros configurados</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>Atualizar configuração</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>Atualizar a configuração ONVIF do dispositivo</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>Ícone</translation>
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
        <translation>&lt;p align=&quot;center&quot;&gt;Não há informações sobre atualizações.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;O %1 está atualizado.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;Uma nova versão do %1 está disponível (%2).&lt;br/&gt;Você pode baixá-la em &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>não foi possível contactar o servidor de atualizações %1. Verifique a ligação de rede e o proxy nas Definições e tente novamente.</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>o servidor de atualizações %1 não deu uma resposta utilizável. Tente novamente mais tarde.</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;A verificação de atualizações falhou: %1&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Verificando atualizações...</translation>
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
        <translation>codec:</translation>
    </message>
    <message>
        <source>resolution:</source>
        <translation>resolução:</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>Sem áudio</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>formato de amostra:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>Áudio</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>taxa de amostragem:</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>canais:</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>Usar um codec de vídeo diferente de %1 pode aumentar a carga da CPU.</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Obtendo informações do dispositivo...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;Nenhuma&gt;</translation>
    </message>
</context>
</TS>
