<?xml version='1.0' encoding='utf-8'?>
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
    <name>DeviceLookupDialog</name>
    <message>
        <source>Search for devices</source>
        <translation>Procurar dispositivos</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Dispositivo</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Endereço</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Device settings</source>
        <translation>Configurações do dispositivo</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nome:</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>Endereço:</translation>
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
        <source>Tell me when a new version is available</source>
        <translation>Avisar-me quando houver uma nova versão</translation>
    </message>
    <message>
        <source>Hide the tray icon</source>
        <translation>Ocultar o ícone da bandeja</translation>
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
        <translation>O arquivo de configuração %1 não pode ser aberto: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>O arquivo de configuração %1 não pode ser lido: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>O arquivo de configuração %1 está danificado e não pôde ser movido. Ele foi deixado como está; mova-o ou repare-o e inicie o programa novamente.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>O arquivo de configuração %1 não pode ser usado: %2</translation>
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
</context>
<context>
    <name>RosterTreeIpcamCategory</name>
    <message>
        <source>IP cameras</source>
        <translation>Câmeras IP</translation>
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
        <translation>O servidor informa: %1</translation>
    </message>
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
        <translation>S&amp;obre...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>&amp;Sair</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>Procurar &amp;atualizações...</translation>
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
        <translation>Ir para a sua conta Koravel</translation>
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
        <translation>&amp;Ocultar</translation>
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
        <source>&lt;p align="center"&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href="%4"&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;Todos os direitos reservados.&lt;br/&gt;&lt;br/&gt;&lt;a href="%4"&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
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
        <source>&lt;p align="center"&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;&lt;b&gt;Nota:&lt;/b&gt; O servidor de vídeo continuará em execução em segundo plano depois que você sair do programa.&lt;/p&gt;</translation>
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
        <translation>O caminho do arquivo de vídeo está incorreto ou não é possível gravar na pasta do arquivo.</translation>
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
        <translation>Motivo mais provável:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>Motivos mais prováveis:</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>Link this server to your Koravel account.</source>
        <translation>Vincule este servidor à sua conta Koravel.</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>E-mail:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>Nome do servidor:</translation>
    </message>
    <message>
        <source>Start the video server when the wizard ends</source>
        <translation>Iniciar o servidor de vídeo ao terminar o assistente</translation>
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
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href="https://manycam.com/"&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Feche outros programas que possam estar usando suas webcams ou instale um programa que permita que vários aplicativos compartilhem uma webcam (por exemplo, &lt;a href="https://manycam.com/"&gt;ManyCam&lt;/a&gt;).</translation>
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
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align="center"&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;Não há informações sobre atualizações.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align="center"&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;O %1 está atualizado.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align="center"&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href="%3"&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;Uma nova versão do %1 está disponível (%2).&lt;br/&gt;Você pode baixá-la em &lt;a href="%3"&gt;%4&lt;/a&gt;.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>&lt;p align="center"&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;A verificação de atualizações falhou: %1&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Procurando atualizações...</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>Obtendo informações do dispositivo...</translation>
    </message>
</context>
</TS>