<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>開始(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Starting</source>
        <translation>開始中(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>停止(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Stopping</source>
        <translation>停止中(&amp;S)</translation>
    </message>
</context>
<context>
    <name>AnalyticsCore</name>
    <message>
        <source>Frame</source>
        <translation>フレーム</translation>
    </message>
    <message>
        <source>Core</source>
        <translation>コア</translation>
    </message>
    <message>
        <source>FPS limit (0 = unlimited):</source>
        <translation>FPS 上限 (0 = 無制限):</translation>
    </message>
    <message>
        <source>Stream:</source>
        <translation>ストリーム:</translation>
    </message>
    <message>
        <source>Min. input frame width:</source>
        <translation>入力フレームの最小幅:</translation>
    </message>
    <message>
        <source>Min. input frame height:</source>
        <translation>入力フレームの最小高さ:</translation>
    </message>
    <message>
        <source>Downscale width limit:</source>
        <translation>縮小時の幅の上限:</translation>
    </message>
    <message>
        <source>Count FPS:</source>
        <translation>FPS を計測:</translation>
    </message>
    <message>
        <source>FPS report period:</source>
        <translation>FPS 報告間隔:</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>中</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自動</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceBestShot</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>Face Best Shot</source>
        <translation>顔ベストショット</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>出力フォルダー:</translation>
    </message>
    <message>
        <source>Photomaker data path:</source>
        <translation>Photomaker データのパス:</translation>
    </message>
    <message>
        <source>Max. files:</source>
        <translation>最大ファイル数:</translation>
    </message>
    <message>
        <source>Max. frames without detection:</source>
        <translation>検出なしの最大フレーム数:</translation>
    </message>
    <message>
        <source>Min. face scale factor:</source>
        <translation>顔の最小スケール係数:</translation>
    </message>
    <message>
        <source>Max. face scale factor:</source>
        <translation>顔の最大スケール係数:</translation>
    </message>
    <message>
        <source>Min. detector confidence:</source>
        <translation>検出器の最小信頼度:</translation>
    </message>
    <message>
        <source>Max. rotation threshold:</source>
        <translation>回転の最大しきい値:</translation>
    </message>
    <message>
        <source>Min. best shot score threshold:</source>
        <translation>ベストショット スコアの最小しきい値:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>フォルダーを選択</translation>
    </message>
</context>
<context>
    <name>AnalyticsFaceSdkTracker</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>Faces</source>
        <translation>顔</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>出力フォルダー:</translation>
    </message>
    <message>
        <source>Module output data, such as detected face images, will be saved in this directory</source>
        <translation>検出された顔画像などのモジュール出力データは、このフォルダーに保存されます</translation>
    </message>
    <message>
        <source>Local Automatic Face Matching</source>
        <translation>ローカル自動顔照合</translation>
    </message>
    <message>
        <source>Use in-memory database:</source>
        <translation>インメモリ データベースを使用:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>場所:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>保存期間:</translation>
    </message>
    <message>
        <source>Match limit:</source>
        <translation>照合数の上限:</translation>
    </message>
    <message>
        <source>Match threshold:</source>
        <translation>照合しきい値:</translation>
    </message>
    <message>
        <source>Detected face images</source>
        <translation>検出された顔画像</translation>
    </message>
    <message>
        <source>Save detected face images in the output directory</source>
        <translation>検出された顔画像を出力フォルダーに保存します</translation>
    </message>
    <message>
        <source>Save images</source>
        <translation>画像を保存</translation>
    </message>
    <message>
        <source>Delete saved face images from output directory on startup</source>
        <translation>起動時に、保存された顔画像を出力フォルダーから削除します</translation>
    </message>
    <message>
        <source>Clear images on startup</source>
        <translation>起動時に画像を消去</translation>
    </message>
    <message>
        <source>Face recognition</source>
        <translation>顔認識</translation>
    </message>
    <message>
        <source>Gender, age, and ethnicity</source>
        <translation>性別、年齢、民族</translation>
    </message>
    <message>
        <source>Detect demographics</source>
        <translation>属性推定を行う</translation>
    </message>
    <message>
        <source>Happiness, sadness, anger, surprise, etc.</source>
        <translation>喜び、悲しみ、怒り、驚きなど。</translation>
    </message>
    <message>
        <source>Detect emotions</source>
        <translation>感情を検出</translation>
    </message>
    <message>
        <source>Hat, glasses, facial hair type</source>
        <translation>帽子、眼鏡、ひげの種類</translation>
    </message>
    <message>
        <source>Detect face attributes</source>
        <translation>顔の属性を検出</translation>
    </message>
    <message>
        <source>Face tracking</source>
        <translation>顔の追跡</translation>
    </message>
    <message>
        <source>Face detection event policy:</source>
        <translation>顔検出イベントのポリシー:</translation>
    </message>
    <message>
        <source>Max. track start report delay:</source>
        <translation>追跡開始報告の最大遅延:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Quick start report&amp;quot;&lt;/span&gt; and &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policies&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;開始時に即時報告&amp;quot;&lt;/span&gt; と &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;定期報告&amp;quot;&lt;/span&gt; ポリシーのみ&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Track report period:</source>
        <translation>追跡報告の間隔:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Only for &lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;Periodic report&amp;quot;&lt;/span&gt; policy&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; color:#4e9a06;&quot;&gt;&amp;quot;定期報告&amp;quot;&lt;/span&gt; ポリシーのみ&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Detected face size (percentage of frame width and height)</source>
        <translation>検出する顔のサイズ (フレームの幅と高さに対する割合)</translation>
    </message>
    <message>
        <source>Minimum:</source>
        <translation>最小:</translation>
    </message>
    <message>
        <source>Faces with width less than this value will not be detected</source>
        <translation>幅がこの値より小さい顔は検出されません</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>Faces with height less than this value will not be detected</source>
        <translation>高さがこの値より小さい顔は検出されません</translation>
    </message>
    <message>
        <source>Maximum:</source>
        <translation>最大:</translation>
    </message>
    <message>
        <source>Faces with width greater than this value will not be detected</source>
        <translation>幅がこの値より大きい顔は検出されません</translation>
    </message>
    <message>
        <source>Faces with height greater than this value will not be detected</source>
        <translation>高さがこの値より大きい顔は検出されません</translation>
    </message>
    <message>
        <source>Use filtering to reduce number of false detections</source>
        <translation>フィルタリングで誤検知を減らします</translation>
    </message>
    <message>
        <source>False-detection filtering</source>
        <translation>誤検知フィルタリング</translation>
    </message>
    <message>
        <source>Confidence threshold:</source>
        <translation>信頼度しきい値:</translation>
    </message>
    <message>
        <source>A higher value means fewer false detections but also fewer true detections</source>
        <translation>値を大きくすると誤検知は減りますが、正しい検出も減ります</translation>
    </message>
    <message>
        <source>Reset to default settings</source>
        <translation>既定の設定に戻す</translation>
    </message>
    <message>
        <source>Wait for track end</source>
        <translation>追跡終了まで待機</translation>
    </message>
    <message>
        <source>Generate one face detection event per detected face when the face has left the frame. Choose best shot from all face shots for duration of tracking.</source>
        <translation>顔がフレームから出たときに、検出された顔ごとに 1 件の顔検出イベントを生成します。ベストショットは追跡期間中のすべての顔画像から選ばれます。</translation>
    </message>
    <message>
        <source>Quick start report</source>
        <translation>開始時に即時報告</translation>
    </message>
    <message>
        <source>Generate two face events per face, one at the start of tracking (no later than max. track start report delay), and one after the detected face has left the frame.</source>
        <translation>顔ごとに 2 件のイベントを生成します。1 件は追跡開始時 (追跡開始報告の最大遅延以内)、もう 1 件は顔がフレームから出た後です。</translation>
    </message>
    <message>
        <source>Periodic report</source>
        <translation>定期報告</translation>
    </message>
    <message>
        <source>Generate multiple face events per face. The first is generated at the start of tracking, and subsequent events are generated if a new best shot is found, no sooner than the track report period.</source>
        <translation>顔ごとに複数のイベントを生成します。最初のイベントは追跡開始時に生成され、以降は新しいベストショットが見つかった場合に、追跡報告の間隔以上の間隔で生成されます。</translation>
    </message>
    <message>
        <source>d</source>
        <translation>日</translation>
    </message>
    <message>
        <source>h</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>m</source>
        <translation>分</translation>
    </message>
    <message>
        <source>s</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>&lt;i&gt;%1&lt;/i&gt; package is not installed</source>
        <translation>&lt;i&gt;%1&lt;/i&gt; パッケージがインストールされていません</translation>
    </message>
    <message>
        <source>Module is unavailable</source>
        <translation>モジュールを使用できません</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>フォルダーを選択</translation>
    </message>
</context>
<context>
    <name>AnalyticsFrameSaver</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>Frame Saver</source>
        <translation>フレーム保存</translation>
    </message>
    <message>
        <source>Output directory:</source>
        <translation>出力フォルダー:</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>有効</translation>
    </message>
    <message>
        <source>File prefix:</source>
        <translation>ファイル接頭辞:</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>フォルダーを選択</translation>
    </message>
</context>
<context>
    <name>AnalyticsGeneral</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>Analytics modules</source>
        <translation>分析モジュール</translation>
    </message>
</context>
<context>
    <name>AnalyticsGlobal</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>全体</translation>
    </message>
</context>
<context>
    <name>AnalyticsTampering</name>
    <message>
        <source>Form</source>
        <translation>フォーム</translation>
    </message>
    <message>
        <source>Tampering</source>
        <translation>いたずら検知</translation>
    </message>
    <message>
        <source>Use detector full blindness</source>
        <translation>完全な遮蔽を検知する</translation>
    </message>
    <message>
        <source>Use detector partial blindness</source>
        <translation>部分的な遮蔽を検知する</translation>
    </message>
    <message>
        <source>Use detector defocus</source>
        <translation>ピンぼけを検知する</translation>
    </message>
    <message>
        <source>Sensitivity full blindness:</source>
        <translation>完全な遮蔽の感度:</translation>
    </message>
    <message>
        <source>Sensitivity partial blindness:</source>
        <translation>部分的な遮蔽の感度:</translation>
    </message>
    <message>
        <source>Sensitivity defocus:</source>
        <translation>ピンぼけの感度:</translation>
    </message>
    <message>
        <source>Event report period (in milliseconds):</source>
        <translation>イベント報告間隔 (ミリ秒):</translation>
    </message>
</context>
<context>
    <name>AnalyticsTevianFacesAdvanced</name>
    <message>
        <source>Frame</source>
        <translation>フレーム</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>詳細</translation>
    </message>
    <message>
        <source>Emotions: only detect happiness (smiling faces)</source>
        <translation>感情: 喜び (笑顔) のみ検出</translation>
    </message>
    <message>
        <source>Track detection algorithm</source>
        <translation>追跡検出アルゴリズム</translation>
    </message>
    <message>
        <source>Points detection algorithm</source>
        <translation>特徴点検出アルゴリズム</translation>
    </message>
    <message>
        <source>Tracking detection period</source>
        <translation>追跡検出の間隔</translation>
    </message>
</context>
<context>
    <name>ArchiveSettings</name>
    <message>
        <source>Archive settings</source>
        <translation>アーカイブ設定</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名前:</translation>
    </message>
    <message>
        <source>Use archive</source>
        <translation>アーカイブを使用</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>パス:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>ストレージ容量:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>100 GB 中 10 GB 使用可能</translation>
    </message>
    <message>
        <source>Make default</source>
        <translation>既定にする</translation>
    </message>
    <message>
        <source>Use archive &quot;%1&quot; as default</source>
        <translation>アーカイブ「%1」を既定として使用</translation>
    </message>
    <message>
        <source>Archive settings [default]</source>
        <translation>アーカイブ設定 [既定]</translation>
    </message>
    <message>
        <source>No archive name was specified.</source>
        <translation>アーカイブ名が指定されていません。</translation>
    </message>
    <message>
        <source>Invalid local archive path</source>
        <translation>ローカル アーカイブのパスが無効です</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; is already being used for the archive &lt;b&gt;%2&lt;/b&gt;. Please choose another folder.</source>
        <translation>フォルダー「%1」は既にアーカイブ &lt;b&gt;%2&lt;/b&gt; で使用されています。別のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>フォルダーを選択</translation>
    </message>
</context>
<context>
    <name>ArchiveValidator</name>
    <message>
        <source>Incorrect archive path</source>
        <translation>アーカイブのパスが正しくありません</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>アーカイブ フォルダーを読み取れません</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>アーカイブ フォルダーに書き込めません</translation>
    </message>
    <message>
        <source>The folder %1 does not exist</source>
        <translation>フォルダー %1 が存在しません</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 はフォルダーではありません</translation>
    </message>
    <message>
        <source>The free space of %1 cannot be read</source>
        <translation>%1 の空き容量を読み取れません</translation>
    </message>
    <message>
        <source>%1 of %2 available</source>
        <translation>%2 中 %1 使用可能</translation>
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
        <translation>「ストレージ容量」を %1 以下にするか、より大きなディスク上のフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Choose a folder on a disk with more free space, or free space on this disk.</source>
        <translation>空き容量がより多いディスク上のフォルダーを選択するか、このディスクの空き容量を増やしてください。</translation>
    </message>
    <message>
        <source>Choose a folder that exists and that Koravel Server may read and write.</source>
        <translation>存在し、Koravel Server が読み書きできるフォルダーを選択してください。</translation>
    </message>
    <message>
        <source>Apply these settings anyway?</source>
        <translation>それでもこの設定を適用しますか?</translation>
    </message>
    <message>
        <source>The archive&apos;s storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), of which the server keeps %5 free.</source>
        <translation>アーカイブのストレージ容量 %1 は、%3 のディスクで使用可能な %2 (全体 %4) に収まりません。サーバーはそのうち %5 を空けておきます。</translation>
    </message>
</context>
<context>
    <name>AudioDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>threshold</comment>
        <translation>低</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>threshold</comment>
        <translation>中</translation>
    </message>
    <message>
        <source>High</source>
        <comment>threshold</comment>
        <translation>高</translation>
    </message>
    <message>
        <source>Activation threshold</source>
        <translation>作動しきい値</translation>
    </message>
</context>
<context>
    <name>CameraPreviewDialog</name>
    <message>
        <source>Preview Window</source>
        <translation>プレビュー ウィンドウ</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>設定...</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translation>画質:</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message>
        <source>High</source>
        <comment>stream quality</comment>
        <translation>高</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>stream quality</comment>
        <translation>中</translation>
    </message>
    <message>
        <source>Low</source>
        <comment>stream quality</comment>
        <translation>低</translation>
    </message>
    <message>
        <source>Preview</source>
        <comment>stream quality</comment>
        <translation>プレビュー</translation>
    </message>
</context>
<context>
    <name>CameraPreviewManager</name>
    <message>
        <source>Video not available</source>
        <translation>映像を表示できません</translation>
    </message>
    <message>
        <source>Video not available: %1</source>
        <extracomment>%1: why the camera gives no pictures.</extracomment>
        <translation>ビデオを利用できません: %1</translation>
    </message>
</context>
<context>
    <name>DeviceInfoDialog</name>
    <message>
        <source>Device information</source>
        <translation>デバイス情報</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>デバイス</translation>
    </message>
    <message>
        <source>Manufacturer</source>
        <translation>メーカー</translation>
    </message>
    <message>
        <source>Model description</source>
        <translation>モデルの説明</translation>
    </message>
    <message>
        <source>Model name</source>
        <translation>モデル名</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>シリアル番号</translation>
    </message>
    <message>
        <source>URL for configuration</source>
        <translation>設定用 URL</translation>
    </message>
</context>
<context>
    <name>DeviceLookupDialog</name>
    <message>
        <source>Device discovery</source>
        <translation>デバイスの検出</translation>
    </message>
    <message>
        <source>Update device list</source>
        <translation>デバイス一覧を更新</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>デバイス</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>説明</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>追加...</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>Go to configuration page</source>
        <translation>設定ページを開く</translation>
    </message>
    <message>
        <source>Device list is updating...</source>
        <translation>デバイス一覧を更新しています...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>設定...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Unknown device</source>
        <translation>不明なデバイス</translation>
    </message>
    <message>
        <source>Devices found</source>
        <translation>見つかったデバイス</translation>
    </message>
</context>
<context>
    <name>DeviceSettingsDialog</name>
    <message>
        <source>Camera settings</source>
        <translation>カメラ設定</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名前:</translation>
    </message>
    <message>
        <source>General</source>
        <translation>全般</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>録画</translation>
    </message>
    <message>
        <source>Motion detector</source>
        <translation>動体検知</translation>
    </message>
    <message>
        <source>Sound detector</source>
        <translation>音声検知</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>スケジュール</translation>
    </message>
    <message>
        <source>PTZ</source>
        <translation>PTZ</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>分析</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>このカメラを使用しない</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>このカメラを使用する</translation>
    </message>
    <message>
        <source>Fields highlighted with &lt;span style=&quot;background-color: #ff8888;&quot;&gt;red&lt;/span&gt; cannot be empty.</source>
        <translation>&lt;span style=&quot;background-color: #ff8888;&quot;&gt;赤&lt;/span&gt;で強調表示されたフィールドは空にできません。</translation>
    </message>
    <message>
        <source>Another device is named &quot;%1&quot; too: the device list and the local addresses will show both under that name.</source>
        <translation>別のデバイスも &quot;%1&quot; という名前です。デバイス一覧とローカル アドレスには両方がこの名前で表示されます。</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>&lt;h4&gt;Manufacturer and model&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;メーカーとモデル&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Manufacturer:</source>
        <translation>メーカー:</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>モデル:</translation>
    </message>
    <message>
        <source>Channels:</source>
        <translation>チャンネル数:</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Network&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;ネットワーク&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>プレビュー</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>URL を編集</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>ユーザー名:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>パスワード:</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>構成を更新</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Audio&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;音声&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Use audio source:</source>
        <translation>音声ソースを使用:</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>プレビュー...</translation>
    </message>
    <message>
        <source>Advanced settings</source>
        <translation>詳細設定</translation>
    </message>
    <message>
        <source>Use preview stream</source>
        <translation>プレビュー ストリームを使用</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>チャンネル:</translation>
    </message>
    <message>
        <source>Use a nonstandard port to receive video and audio:</source>
        <translation>映像と音声の受信に標準以外のポートを使用:</translation>
    </message>
    <message>
        <source>RTSP transport:</source>
        <translation>RTSP トランスポート:</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自動</translation>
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
        <translation>カメラ %1</translation>
    </message>
    <message>
        <source>Edit URL...</source>
        <translation>URL を編集...</translation>
    </message>
    <message>
        <source>Copy URL</source>
        <translation>URL をコピー</translation>
    </message>
    <message>
        <source>Open in browser...</source>
        <translation>ブラウザーで開く...</translation>
    </message>
    <message>
        <source>&lt;Other manufacturer&gt;</source>
        <translation>&lt;その他のメーカー&gt;</translation>
    </message>
    <message>
        <source>HTTP port:</source>
        <translation>HTTP ポート:</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>HTTPS を使用</translation>
    </message>
    <message>
        <source>The device supports the %1 protocol.
Update the configuration to get access to advanced device capabilities.</source>
        <translation>このデバイスは %1 プロトコルに対応しています。
構成を更新すると、デバイスの高度な機能を利用できます。</translation>
    </message>
    <message>
        <source>Built-in microphone (if any)</source>
        <translation>内蔵マイク (ある場合)</translation>
    </message>
    <message>
        <source>&lt;Default&gt;</source>
        <translation>&lt;既定&gt;</translation>
    </message>
    <message>
        <source>The new configuration has fewer available channels than the previous one. Do you really want to apply the new configuration?</source>
        <translation>新しい構成では、使用できるチャンネルが以前より少なくなります。新しい構成を適用しますか?</translation>
    </message>
    <message>
        <source>Incorrect username or password</source>
        <translation>ユーザー名またはパスワードが正しくありません</translation>
    </message>
    <message>
        <source>ONVIF is not supported by the device or device settings are incorrect.
Please check the device settings and try again.</source>
        <translation>デバイスが ONVIF に対応していないか、デバイス設定が正しくありません。
デバイス設定を確認して、もう一度お試しください。</translation>
    </message>
</context>
<context>
    <name>HwaccelWidget</name>
    <message>
        <source>Use the GPU for video transcoding</source>
        <translation>映像のトランスコードに GPU を使用</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is not configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;GPU トランスコードは構成されていません。&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;Your hardware configuration is not supported.&lt;/i&gt;</source>
        <translation>&lt;i&gt;お使いのハードウェア構成には対応していません。&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;i&gt;GPU transcoding is configured.&lt;/i&gt;</source>
        <translation>&lt;i&gt;GPU トランスコードは構成済みです。&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>構成を更新</translation>
    </message>
    <message>
        <source>Testing hardware capabilities...</source>
        <translation>ハードウェアの機能をテストしています...</translation>
    </message>
    <message>
        <source>An error occurred while configuring GPU transcoding.</source>
        <translation>GPU トランスコードの構成中にエラーが発生しました。</translation>
    </message>
</context>
<context>
    <name>LocalAddressDialog</name>
    <message>
        <source>Live video of &quot;%1&quot; (FLV): %2</source>
        <translation>「%1」のライブ映像 (FLV): %2</translation>
    </message>
    <message>
        <source>Preview of &quot;%1&quot; (JPEG): %2</source>
        <translation>「%1」のプレビュー (JPEG): %2</translation>
    </message>
    <message>
        <source>Local address</source>
        <translation>ローカル アドレス</translation>
    </message>
    <message>
        <source>Local view is off: players cannot reach this server&apos;s cameras over HTTP. The setup wizard&apos;s &quot;Use without an account&quot; turns it on.</source>
        <translation>ローカル表示がオフです。プレーヤーは HTTP でこのサーバーのカメラにアクセスできません。セットアップ ウィザードの「アカウントなしで使用」でオンになります。</translation>
    </message>
    <message>
        <source>Players on this computer (ffplay, mpv, VLC) open these addresses while the server runs. The token in them is the password of local view: keep it to yourself.</source>
        <translation>このコンピューターのプレーヤー (ffplay、mpv、VLC) は、サーバーの動作中にこれらのアドレスを開きます。アドレス内のトークンはローカル表示のパスワードです。他人に知らせないでください。</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>コピー</translation>
    </message>
    <message>
        <source>Addresses</source>
        <translation>アドレス</translation>
    </message>
</context>
<context>
    <name>LocalArchiveManager</name>
    <message>
        <source>Local archive manager</source>
        <translation>ローカル アーカイブの管理</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>追加...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>An error occurred while deleting &quot;%1&quot;</source>
        <translation>「%1」の削除中にエラーが発生しました</translation>
    </message>
    <message>
        <source>Incorrect archive path</source>
        <translation>アーカイブのパスが正しくありません</translation>
    </message>
    <message>
        <source>Unreadable archive folder</source>
        <translation>アーカイブ フォルダーを読み取れません</translation>
    </message>
    <message>
        <source>Unwritable archive folder</source>
        <translation>アーカイブ フォルダーに書き込めません</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名前</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>パス</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>サイズ</translation>
    </message>
    <message>
        <source>Local archive %1</source>
        <translation>ローカル アーカイブ %1</translation>
    </message>
    <message>
        <source>The archive &lt;b&gt;%1&lt;/b&gt; is used by cameras, and there is no other archive to move them to.</source>
        <translation>アーカイブ &lt;b&gt;%1&lt;/b&gt; はカメラで使用されており、移動先となる他のアーカイブがありません。</translation>
    </message>
    <message>
        <source>%1 GB, folder made at Finish</source>
        <translation>%1 GB、[完了] でフォルダーを作成</translation>
    </message>
    <message>
        <source>Local archives</source>
        <translation>ローカル アーカイブ</translation>
    </message>
</context>
<context>
    <name>LocalEventsPage</name>
    <message>
        <source>Save events to local database (e.g., face detections)</source>
        <translation>イベントをローカル データベースに保存します (顔検出など)</translation>
    </message>
    <message>
        <source>Use local storage</source>
        <translation>ローカル ストレージを使用</translation>
    </message>
    <message>
        <source>Path to database:</source>
        <translation>データベースのパス:</translation>
    </message>
    <message>
        <source>Time limit:</source>
        <translation>保存期間:</translation>
    </message>
    <message>
        <source>d</source>
        <translation>日</translation>
    </message>
    <message>
        <source>h</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>m</source>
        <translation>分</translation>
    </message>
    <message>
        <source>s</source>
        <translation>秒</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>フォルダーを選択</translation>
    </message>
</context>
<context>
    <name>MainSettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>General</source>
        <translation>全般</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>個人設定</translation>
    </message>
    <message>
        <source>Link server to another Koravel account...</source>
        <translation>サーバーを別の Koravel アカウントにリンク...</translation>
    </message>
    <message>
        <source>Don&apos;t have a Koravel account?</source>
        <translation>Koravel アカウントをお持ちでないですか?</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>アーカイブ</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>パス:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>ストレージ容量:</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>100 GB 中 10 GB 使用可能</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>詳細設定...</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>言語:</translation>
    </message>
    <message>
        <source>Start Koravel Server at system startup</source>
        <translation>システム起動時に Koravel Server を起動</translation>
    </message>
    <message>
        <source>Notify when new updates are available</source>
        <translation>新しい更新プログラムがあるときに通知</translation>
    </message>
    <message>
        <source>Remove the icon from the notification area</source>
        <translation>通知領域からアイコンを削除</translation>
    </message>
    <message>
        <source>Local view</source>
        <translation>ローカル表示</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>パスワードをリセット</translation>
    </message>
    <message>
        <source>Network settings</source>
        <translation>ネットワーク設定</translation>
    </message>
    <message>
        <source>Streamer port:</source>
        <translation>ストリーマー ポート:</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>既定に戻す</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>詳細</translation>
    </message>
    <message>
        <source>HTTP proxy</source>
        <translation>HTTP プロキシ</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>ホスト:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>ポート:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>ユーザー名:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>パスワード:</translation>
    </message>
    <message>
        <source>Webcam recording settings</source>
        <translation>Web カメラの録画設定</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>解像度:</translation>
    </message>
    <message>
        <source>Video format:</source>
        <translation>映像形式:</translation>
    </message>
    <message>
        <source>Bit rate:</source>
        <translation>ビットレート:</translation>
    </message>
    <message>
        <source>Mbit/s</source>
        <translation>Mbps</translation>
    </message>
    <message>
        <source>Frame rate:</source>
        <translation>フレームレート:</translation>
    </message>
    <message>
        <source>fps</source>
        <translation>fps</translation>
    </message>
    <message>
        <source>Enable encryption for data transmission via the Internet</source>
        <translation>インターネット経由のデータ転送を暗号化する</translation>
    </message>
    <message>
        <source>The link to the cloud is always encrypted</source>
        <translation>クラウドとの接続は常に暗号化されています</translation>
    </message>
    <message>
        <source>Enable remote assistance</source>
        <translation>リモート サポートを有効にする</translation>
    </message>
    <message>
        <source>Local events</source>
        <translation>ローカル イベント</translation>
    </message>
    <message>
        <source>Analytics</source>
        <translation>分析</translation>
    </message>
    <message>
        <source>Analytics[Legacy]</source>
        <translation>分析 [旧版]</translation>
    </message>
    <message>
        <source>Motion detection log (beta)</source>
        <translation>動体検知ログ (ベータ)</translation>
    </message>
    <message>
        <source>&lt;i&gt;This allows you to search for videos with motion in a particular area of the frame.&lt;/i&gt;</source>
        <translation>&lt;i&gt;フレーム内の特定の領域で動きがあった映像を検索できます。&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Log size:</source>
        <translation>ログのサイズ:</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>&lt;i&gt;Settings on this page are only available when archive recording is enabled.&lt;br /&gt;You can enable it on the &lt;a href=tab.General&gt;general settings page&lt;/a&gt;.&lt;/i&gt;</source>
        <translation>&lt;i&gt;このページの設定は、アーカイブへの録画が有効な場合にのみ使用できます。&lt;br /&gt;録画は&lt;a href=tab.General&gt;全般設定ページ&lt;/a&gt;で有効にできます。&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Start %1 at system startup</source>
        <translation>システム起動時に %1 を起動</translation>
    </message>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>中</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>0.5</source>
        <translation>0.5</translation>
    </message>
    <message>
        <source>Create one.</source>
        <translation>作成する。</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;This server is not linked to any account.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot; style=&quot;color:#FF0000&quot;&gt;このサーバーはどのアカウントにもリンクされていません。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to my account...</source>
        <translation>サーバーを自分のアカウントにリンク...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;This server is linked to &lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;under the name &lt;b&gt;%2&lt;/b&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;このサーバーは &lt;b&gt;%1&lt;/b&gt; に&lt;br/&gt;&lt;b&gt;%2&lt;/b&gt; という名前でリンクされています。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Link server to another account...</source>
        <translation>サーバーを別のアカウントにリンク...</translation>
    </message>
    <message>
        <source>Set password...</source>
        <translation>パスワードを設定...</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>パスワードを変更...</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>新しいパスワード</translation>
    </message>
    <message>
        <source>Note: Only change these settings if you know exactly what you are doing.</source>
        <translation>注意: 内容を十分に理解している場合にのみ、これらの設定を変更してください。</translation>
    </message>
    <message>
        <source>Note: You have selected the option “Remove the icon from the notification area.” The program will not appear in the system tray, the main window will be hidden at startup, and no messages will be shown. Run the application again to show the main window.</source>
        <translation>注意: 「通知領域からアイコンを削除」が選択されています。プログラムはシステム トレイに表示されず、起動時にメイン ウィンドウは非表示になり、メッセージも表示されません。メイン ウィンドウを表示するには、アプリケーションをもう一度起動してください。</translation>
    </message>
    <message>
        <source>Restart required</source>
        <translation>再起動が必要です</translation>
    </message>
    <message>
        <source>The change will take effect after you restart %1.</source>
        <translation>変更は %1 の再起動後に有効になります。</translation>
    </message>
    <message>
        <source>Local archive</source>
        <translation>ローカル アーカイブ</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>フォルダーを選択</translation>
    </message>
</context>
<context>
    <name>MotionDetectorPage</name>
    <message>
        <source>Low</source>
        <comment>sensitivity</comment>
        <translation>低</translation>
    </message>
    <message>
        <source>Medium</source>
        <comment>sensitivity</comment>
        <translation>中</translation>
    </message>
    <message>
        <source>High</source>
        <comment>sensitivity</comment>
        <translation>高</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>感度</translation>
    </message>
</context>
<context>
    <name>OnvifCustomEventsDialog</name>
    <message>
        <source>Events</source>
        <translation>イベント</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>設定...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>無効にする</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>有効にする</translation>
    </message>
    <message>
        <source>Incorrect event topic name, please choose correct event.</source>
        <translation>イベント トピック名が正しくありません。正しいイベントを選択してください。</translation>
    </message>
    <message>
        <source>Are you sure you want to clear the current configuration and reset it to the default configuration?</source>
        <translation>現在の構成を消去して既定の構成に戻しますか?</translation>
    </message>
    <message>
        <source>Are you sure you want to remove the event
&quot;%1&quot;</source>
        <translation>イベント
「%1」を削除しますか?</translation>
    </message>
    <message>
        <source>ONVIF events updated successfully</source>
        <translation>ONVIF イベントを更新しました</translation>
    </message>
    <message>
        <source>ONVIF service is unavailable or device settings are incorrect.</source>
        <translation>ONVIF サービスを使用できないか、デバイス設定が正しくありません。</translation>
    </message>
</context>
<context>
    <name>OnvifEventSettings</name>
    <message>
        <source>ONVIF event settings</source>
        <translation>ONVIF イベント設定</translation>
    </message>
    <message>
        <source>This event is not supported by the device, device settings may have been changed.</source>
        <translation>このイベントはデバイスでサポートされていません。デバイス設定が変更された可能性があります。</translation>
    </message>
    <message>
        <source>Please enter the name.</source>
        <translation>名前を入力してください。</translation>
    </message>
    <message>
        <source>The topic is empty.</source>
        <translation>トピックが空です。</translation>
    </message>
    <message>
        <source>Unknown data.</source>
        <translation>不明なデータです。</translation>
    </message>
    <message>
        <source>The data value is empty, please enter the valid data value.</source>
        <translation>データ値が空です。有効なデータ値を入力してください。</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名前:</translation>
    </message>
    <message>
        <source>Topic:</source>
        <translation>トピック:</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>種類:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>データ:</translation>
    </message>
    <message>
        <source>Value:</source>
        <translation>値:</translation>
    </message>
    <message>
        <source>Auto repeat:</source>
        <translation>自動リピート:</translation>
    </message>
</context>
<context>
    <name>OnvifOutputWidget</name>
    <message>
        <source>Clear event monitor</source>
        <translation>イベント モニターを消去</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>時刻</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Topic</source>
        <translation>トピック</translation>
    </message>
    <message>
        <source>Sources</source>
        <translation>ソース</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>データ</translation>
    </message>
    <message>
        <source>Stop event monitoring</source>
        <translation>イベント監視を停止</translation>
    </message>
    <message>
        <source>Start event monitoring</source>
        <translation>イベント監視を開始</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>追加(&amp;A)</translation>
    </message>
</context>
<context>
    <name>PersonalizationDialog</name>
    <message>
        <source>Personalization</source>
        <translation>個人設定</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>メール アドレス:</translation>
    </message>
    <message>
        <source>Server name:</source>
        <translation>サーバー名:</translation>
    </message>
    <message>
        <source>e.g., Cottage, Personnel Department</source>
        <translation>例: 別荘、人事部</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>リンク</translation>
    </message>
    <message>
        <source>My video server</source>
        <translation>マイ ビデオ サーバー</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>サーバーをアカウントにリンクできません</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>ネットワーク接続エラー</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>アカウント &lt;b&gt;%1&lt;/b&gt; は存在しません</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>&lt;b&gt;%1&lt;/b&gt; という名前のサーバーは既に存在します</translation>
    </message>
    <message>
        <source>The server was successfully linked to your account.</source>
        <translation>サーバーをアカウントにリンクしました。</translation>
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
        <translation>このイベントはデバイスでサポートされていません。デバイス設定が変更された可能性があります。</translation>
    </message>
</context>
<context>
    <name>QnorvikApplication</name>
    <message>
        <source>Insufficient rights to access the configuration file.</source>
        <translation>構成ファイルにアクセスする権限がありません。</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be opened: %2</source>
        <translation>構成ファイル %1 を開けません: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>構成ファイル %1 を読み取れません: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged and could not be moved aside. It has been left as it is; move or repair it, then start the program again.</source>
        <translation>構成ファイル %1 は破損しており、退避できませんでした。ファイルはそのまま残されています。移動または修復してから、プログラムをもう一度起動してください。</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be used: %2</source>
        <translation>構成ファイル %1 を使用できません: %2</translation>
    </message>
    <message>
        <source>The configuration file %1 is damaged at line %2 and cannot be used. It has been kept as %3. The setup wizard starts as on a first run.</source>
        <translation>設定ファイル %1 は %2 行目が壊れているため使用できません。%3 として保存しました。初回起動と同じくセットアップウィザードを開始します。</translation>
    </message>
</context>
<context>
    <name>RecordingPage</name>
    <message>
        <source>High</source>
        <translation>高</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>中</translation>
    </message>
    <message>
        <source>High+Medium</source>
        <translation>高+中</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>低</translation>
    </message>
    <message>
        <source>High+Low</source>
        <translation>高+低</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning&lt;/b&gt;: The archive is disabled. Video will not be recorded.</source>
        <translation>&lt;b&gt;警告&lt;/b&gt;: アーカイブが無効です。映像は録画されません。</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>無効</translation>
    </message>
    <message>
        <source>continuous</source>
        <translation>常時</translation>
    </message>
    <message>
        <source>detector triggered</source>
        <translation>検知時</translation>
    </message>
    <message>
        <source>by schedule</source>
        <translation>スケジュール</translation>
    </message>
    <message>
        <source>edge storage</source>
        <translation>エッジ ストレージ</translation>
    </message>
    <message>
        <source>Your current recording mode is &lt;b&gt;%1&lt;/b&gt;. You can change it on the &lt;a href=tab.Recording&gt;recording settings page&lt;/a&gt;.</source>
        <translation>現在の録画モードは &lt;b&gt;%1&lt;/b&gt; です。&lt;a href=tab.Recording&gt;録画設定ページ&lt;/a&gt;で変更できます。</translation>
    </message>
</context>
<context>
    <name>RemoveArchiveDialog</name>
    <message>
        <source>Are you sure you want to delete the archive &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>アーカイブ &lt;b&gt;%1&lt;/b&gt; を削除しますか?</translation>
    </message>
    <message>
        <source>Migrate cameras from the archive &lt;b&gt;%1&lt;/b&gt; to</source>
        <translation>カメラをアーカイブ &lt;b&gt;%1&lt;/b&gt; から次へ移行:</translation>
    </message>
    <message>
        <source>Remove the folder &quot;%1&quot;</source>
        <translation>フォルダー「%1」を削除</translation>
    </message>
</context>
<context>
    <name>RosterTree</name>
    <message>
        <source>connection refused (%1): check the address and port</source>
        <extracomment>%1: the camera&apos;s address (host:port).</extracomment>
        <translation>接続が拒否されました (%1): アドレスとポートを確認してください</translation>
    </message>
    <message>
        <source>no answer in time (%1): check that the camera is on and reachable</source>
        <translation>時間内に応答がありません (%1): カメラの電源が入っていて到達可能か確認してください</translation>
    </message>
    <message>
        <source>no answer after connecting (%1): check the port and the path</source>
        <translation>接続後に応答がありません (%1): ポートとパスを確認してください</translation>
    </message>
    <message>
        <source>user name or password refused (%1): check them in the camera&apos;s settings</source>
        <translation>ユーザー名またはパスワードが拒否されました (%1): カメラの設定で確認してください</translation>
    </message>
    <message>
        <source>no stream at that path (%1): check the path in the address</source>
        <translation>そのパスにストリームがありません (%1): アドレスのパスを確認してください</translation>
    </message>
    <message>
        <source>camera unreachable (%1): check the network and the address</source>
        <translation>カメラに到達できません (%1): ネットワークとアドレスを確認してください</translation>
    </message>
    <message>
        <source>connection closed by the camera (%1): check that it is on</source>
        <translation>カメラが接続を閉じました (%1): 電源が入っているか確認してください</translation>
    </message>
</context>
<context>
    <name>RosterTreeDvrCategory</name>
    <message>
        <source>DVR/NVR settings</source>
        <translation>DVR/NVR 設定</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>設定...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Use this DVR/NVR</source>
        <translation>この DVR/NVR を使用する</translation>
    </message>
    <message>
        <source>Don&apos;t use this DVR/NVR</source>
        <translation>この DVR/NVR を使用しない</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>このカメラを使用する</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>このカメラを使用しない</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>プレビュー...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>DVR/NVR を追加...</translation>
    </message>
    <message>
        <source>DVR/NVR</source>
        <translation>DVR/NVR</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1 and all of its channels?</source>
        <translation>%1 とそのすべてのチャンネルを削除しますか?</translation>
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
        <translation>設定...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>このカメラを使用する</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>このカメラを使用しない</translation>
    </message>
    <message>
        <source>Preview...</source>
        <translation>プレビュー...</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>IP カメラを追加...</translation>
    </message>
    <message>
        <source>Are you sure you want to remove %1?</source>
        <translation>%1 を削除しますか?</translation>
    </message>
    <message>
        <source>IP cameras</source>
        <translation>IP カメラ</translation>
    </message>
    <message>
        <source>%1 - not playing: %2</source>
        <extracomment>A camera&apos;s row in the device list: %1 its name, %2 why it does not play.</extracomment>
        <translation>%1 - 再生されていません: %2</translation>
    </message>
</context>
<context>
    <name>RosterTreeWebcamCategory</name>
    <message>
        <source>Preview...</source>
        <translation>プレビュー...</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>設定...</translation>
    </message>
    <message>
        <source>Use this camera</source>
        <translation>このカメラを使用する</translation>
    </message>
    <message>
        <source>Don&apos;t use this camera</source>
        <translation>このカメラを使用しない</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>削除</translation>
    </message>
    <message>
        <source>Set audio input</source>
        <translation>音声入力を設定</translation>
    </message>
    <message>
        <source>Not set up</source>
        <translation>未設定</translation>
    </message>
    <message>
        <source>Webcams</source>
        <translation>Web カメラ</translation>
    </message>
</context>
<context>
    <name>RosterWindow</name>
    <message>
        <source>&amp;Show</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>開始(&amp;S)</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>設定(&amp;T)...</translation>
    </message>
    <message>
        <source>Setup &amp;wizard...</source>
        <translation>セットアップ ウィザード(&amp;W)...</translation>
    </message>
    <message>
        <source>About &amp;Koravel...</source>
        <translation>Koravel について(&amp;K)...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>バージョン情報(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>Check for &amp;updates...</source>
        <translation>更新の確認(&amp;U)...</translation>
    </message>
    <message>
        <source>&amp;Local address...</source>
        <translation>ローカル アドレス(&amp;L)...</translation>
    </message>
    <message>
        <source>&amp;Account...</source>
        <translation>アカウント(&amp;C)...</translation>
    </message>
    <message>
        <source>Go to your Koravel account</source>
        <translation>Koravel アカウントを開く</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>デバッグ</translation>
    </message>
    <message>
        <source>Add IP camera...</source>
        <translation>IP カメラを追加...</translation>
    </message>
    <message>
        <source>Add DVR/NVR...</source>
        <translation>DVR/NVR を追加...</translation>
    </message>
    <message>
        <source>Search for devices...</source>
        <translation>デバイスを検索...</translation>
    </message>
    <message>
        <source>Add device</source>
        <translation>デバイス追加</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>非表示(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;General</source>
        <translation>全般(&amp;G)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>バージョン情報...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;%1&lt;/b&gt; %2&lt;br/&gt;&lt;br/&gt;Copyright &amp;copy; %3 Koravel.&lt;br/&gt;All rights reserved.&lt;br/&gt;&lt;br/&gt;&lt;a href=&quot;%4&quot;&gt;koravel.net&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Cannot start %1.</source>
        <translation>%1 を起動できません。</translation>
    </message>
    <message>
        <source>The settings could not be written to %1.</source>
        <translation>設定を %1 に書き込めませんでした。</translation>
    </message>
    <message>
        <source>Koravel Server</source>
        <translation>Koravel Server</translation>
    </message>
    <message>
        <source>Server started.</source>
        <translation>サーバーを起動しました。</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to stop the service.</source>
        <translation>サービスを停止する権限がありません。</translation>
    </message>
    <message>
        <source>Cannot stop %1.</source>
        <translation>%1 を停止できません。</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;Note:&lt;/b&gt; The video server will continue running in the background after you exit the application.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;&lt;b&gt;注意:&lt;/b&gt; アプリケーションを終了した後も、ビデオ サーバーはバックグラウンドで動作し続けます。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The video server is currently running. Do you want to stop it before you exit?</source>
        <translation>ビデオ サーバーは動作中です。終了する前に停止しますか?</translation>
    </message>
    <message>
        <source>Stop the video server and exit</source>
        <translation>ビデオ サーバーを停止して終了</translation>
    </message>
    <message>
        <source>Exit without stopping the video server</source>
        <translation>ビデオ サーバーを停止せずに終了</translation>
    </message>
    <message>
        <source>Keep video server running and exit</source>
        <translation>ビデオ サーバーを動作させたまま終了</translation>
    </message>
    <message>
        <source>The service is marked for deletion. Try rebooting your computer and starting %1 again.</source>
        <translation>サービスは削除対象としてマークされています。コンピューターを再起動してから、もう一度 %1 を起動してください。</translation>
    </message>
    <message>
        <source>You do not have sufficient privileges to start the service.</source>
        <translation>サービスを開始する権限がありません。</translation>
    </message>
    <message>
        <source>The video archive path is incorrect or the archive folder is not writable.</source>
        <translation>ビデオ アーカイブのパスが正しくないか、アーカイブ フォルダーに書き込めません。</translation>
    </message>
    <message>
        <source>Another program is using the network ports required for local viewing.</source>
        <translation>ローカル表示に必要なネットワーク ポートを別のプログラムが使用しています。</translation>
    </message>
    <message>
        <source>A firewall or some antivirus software is blocking %1.</source>
        <translation>ファイアウォールまたはウイルス対策ソフトが %1 をブロックしています。</translation>
    </message>
    <message>
        <source>Most likely reason:</source>
        <translation>考えられる原因:</translation>
    </message>
    <message>
        <source>Most likely reasons:</source>
        <translation>考えられる原因:</translation>
    </message>
    <message>
        <source>The system&apos;s limit on threads was reached: the server could not start another one.</source>
        <translation>システムのスレッド数の上限に達したため、サーバーは新しいスレッドを開始できませんでした。</translation>
    </message>
    <message>
        <source>The archive &quot;%1&quot; records nothing: %2</source>
        <translation>アーカイブ &quot;%1&quot; は何も録画していません: %2</translation>
    </message>
    <message>
        <source>Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, set another port as &quot;streamerPort&quot; in the &quot;localView&quot; section of %2 and start it again.</source>
        <translation>ローカル表示に必要なポート %1 を別のプログラムが使用しています。そのプログラムを終了するか、Koravel Server を終了し、%2 の &quot;localView&quot; セクションの &quot;streamerPort&quot; に別のポートを設定してから再び起動してください。</translation>
    </message>
    <message>
        <source>the &quot;archive&quot; section</source>
        <translation>&quot;archive&quot; セクション</translation>
    </message>
    <message>
        <source>this folder&apos;s entry of &quot;archives&quot;</source>
        <translation>&quot;archives&quot; 内のこのフォルダーの項目</translation>
    </message>
    <message>
        <source>the disk of %1 is nearly full: %2 free, under half of the %3 the archive keeps free for the system.</source>
        <translation>%1 のディスクはほぼ満杯です: 空きは %2 で、アーカイブがシステム用に空けておく %3 の半分未満です。</translation>
    </message>
    <message>
        <source>Free space on that disk, or exit Koravel Server, lower &quot;criticalAvailDiskSpace&quot; (in MB) in %1 of %2 and start it again.</source>
        <translation>そのディスクの空き容量を増やすか、Koravel Server を終了し、%2 の %1 にある &quot;criticalAvailDiskSpace&quot; (MB 単位) を下げてから再び起動してください。</translation>
    </message>
    <message>
        <source>the disk of %1 is full: %2 of %3 free. Free space on that disk.</source>
        <translation>%1 のディスクは満杯です: %3 中 %2 が空いています。そのディスクの空き容量を増やしてください。</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>デバイス</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <extracomment>A camera that does not play, in the tray&apos;s tooltip and balloon: %1 its name, %2 why.</extracomment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <extracomment>After the first cameras that do not play in the tray&apos;s tooltip: %1 how many more do not.</extracomment>
        <translation>... ほか %1 件</translation>
    </message>
</context>
<context>
    <name>ScheduleCanvas</name>
    <message>
        <source>Mon</source>
        <translation>月</translation>
    </message>
    <message>
        <source>Tue</source>
        <translation>火</translation>
    </message>
    <message>
        <source>Wed</source>
        <translation>水</translation>
    </message>
    <message>
        <source>Thu</source>
        <translation>木</translation>
    </message>
    <message>
        <source>Fri</source>
        <translation>金</translation>
    </message>
    <message>
        <source>Sat</source>
        <translation>土</translation>
    </message>
    <message>
        <source>Sun</source>
        <translation>日</translation>
    </message>
</context>
<context>
    <name>SchedulePage</name>
    <message>
        <source>Settings on this page take effect only when the recording mode is &lt;b&gt;by schedule&lt;/b&gt;.</source>
        <translation>このページの設定は、録画モードが&lt;b&gt;スケジュール&lt;/b&gt;の場合にのみ有効です。</translation>
    </message>
</context>
<context>
    <name>SetupWizard</name>
    <message>
        <source>%1 setup wizard</source>
        <translation>%1 セットアップ ウィザード</translation>
    </message>
    <message>
        <source>To restore the Koravel Server configuration from the cloud,&lt;br/&gt;enter the email address and password for your Koravel account.</source>
        <translation>クラウドから Koravel Server の構成を復元するには、&lt;br/&gt;Koravel アカウントのメール アドレスとパスワードを入力してください。</translation>
    </message>
    <message>
        <source>Enter the email address and password for the Koravel account the configuration will be copied from.</source>
        <translation>構成のコピー元となる Koravel アカウントのメール アドレスとパスワードを入力してください。</translation>
    </message>
    <message>
        <source>Stop the setup process?</source>
        <translation>セットアップを中止しますか?</translation>
    </message>
    <message>
        <source>Choose setup option</source>
        <translation>セットアップ方法の選択</translation>
    </message>
    <message>
        <source>Your Koravel account</source>
        <translation>Koravel アカウント</translation>
    </message>
    <message>
        <source>Sign up for Koravel</source>
        <translation>Koravel に登録</translation>
    </message>
    <message>
        <source>Connect your cameras</source>
        <translation>カメラの接続</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>カメラ</translation>
    </message>
    <message>
        <source>Archive settings</source>
        <translation>アーカイブ設定</translation>
    </message>
    <message>
        <source>Installation completed</source>
        <translation>インストール完了</translation>
    </message>
    <message>
        <source>Available configurations</source>
        <translation>利用可能な構成</translation>
    </message>
    <message>
        <source>Configuration restored</source>
        <translation>構成を復元しました</translation>
    </message>
    <message>
        <source>Copy from?</source>
        <translation>コピー元の選択</translation>
    </message>
    <message>
        <source>Configuration copied</source>
        <translation>構成をコピーしました</translation>
    </message>
</context>
<context>
    <name>SetupWizardArchivePage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Our advanced computer vision algorithm analyzes incoming video and audio.&lt;br/&gt;All suspicious motion and noises will be recorded to the archive.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;高度なコンピューター ビジョン アルゴリズムが、入力される映像と音声を解析します。&lt;br/&gt;不審な動きや音はすべてアーカイブに録画されます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Enable recording to the archive.</source>
        <translation>アーカイブへの録画を有効にします。</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>パス:</translation>
    </message>
    <message>
        <source>10 of 100 GB available</source>
        <translation>100 GB 中 10 GB 使用可能</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>Storage space:</source>
        <translation>ストレージ容量:</translation>
    </message>
    <message>
        <source>Advanced settings...</source>
        <translation>詳細設定...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;To improve reliability, we recommend enabling our cloud archive option. You can do this in your Koravel account after completing installation.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot;font-weight:600;&quot;&gt;信頼性を高めるため、クラウド アーカイブ オプションを有効にすることをお勧めします。インストール完了後に Koravel アカウントで設定できます。&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Choose folder</source>
        <translation>フォルダーを選択</translation>
    </message>
</context>
<context>
    <name>SetupWizardCameraListPage</name>
    <message>
        <source>Wizard page</source>
        <translation>ウィザード ページ</translation>
    </message>
    <message>
        <source>Searching for devices...</source>
        <translation>デバイスを検索しています...</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;No devices could be found. Try &lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;searching again&lt;/span&gt;&lt;/a&gt; or add an IP camera or DVR/NVR manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;デバイスが見つかりませんでした。&lt;a href=&quot;search&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;もう一度検索&lt;/span&gt;&lt;/a&gt;するか、IP カメラまたは DVR/NVR を手動で追加してください。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;These devices were detected automatically. If the device you need is not listed, try adding it manually.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;これらのデバイスは自動的に検出されました。目的のデバイスが一覧にない場合は、手動で追加してください。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Search again</source>
        <translation>再検索</translation>
    </message>
    <message>
        <source>Add IP camera</source>
        <translation>IP カメラを追加</translation>
    </message>
    <message>
        <source>Add DVR/NVR</source>
        <translation>DVR/NVR を追加</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>You haven&apos;t selected any cameras from the list. Are you sure you want to continue?</source>
        <translation>一覧からカメラが選択されていません。続行しますか?</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>カメラ</translation>
    </message>
</context>
<context>
    <name>SetupWizardCheckCamerasPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;In the next step, Koravel will search for available devices.&lt;br/&gt;Make sure all your webcams, IP cameras and DVRs/NVRs are connected.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;次の手順で、Koravel は使用可能なデバイスを検索します。&lt;br/&gt;Web カメラ、IP カメラ、DVR/NVR がすべて接続されていることを確認してください。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose a Koravel Server configuration from the list.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;一覧から Koravel Server の構成を選択してください。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to restore.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;復元できる Koravel Server の構成はありません。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>online</source>
        <translation>オンライン</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>オフライン</translation>
    </message>
    <message>
        <source>The server with the selected configuration is connected to the cloud. Restoring that configuration may cause errors. Are you sure you want to continue?</source>
        <translation>選択した構成のサーバーはクラウドに接続されています。この構成を復元するとエラーが発生する可能性があります。続行しますか?</translation>
    </message>
    <message>
        <source>The archive settings in the selected configuration are incorrect. Using them could destabilize your system. Would you like to continue with a disabled archive?</source>
        <translation>選択した構成のアーカイブ設定が正しくありません。使用するとシステムが不安定になる可能性があります。アーカイブを無効にして続行しますか?</translation>
    </message>
    <message>
        <source>Configurations</source>
        <translation>構成</translation>
    </message>
</context>
<context>
    <name>SetupWizardConfigStartPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Network error.&lt;/p&gt;&lt;p&gt;Please check your network connection.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;ネットワーク エラーです。&lt;/p&gt;&lt;p&gt;ネットワーク接続を確認してください。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Authorization...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;認証しています...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Wrong email address or password.&lt;/p&gt;&lt;p&gt;Please check your keyboard layout and Caps Lock.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;メール アドレスまたはパスワードが正しくありません。&lt;/p&gt;&lt;p&gt;キーボード配列と Caps Lock を確認してください。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Searching for available Koravel Server configurations in the Koravel cloud...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel クラウドで使用可能な Koravel Server の構成を検索しています...&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server configurations failed to load.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel Server の構成を読み込めませんでした。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>メール アドレス:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>パスワード:</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigListPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;There are no Koravel Server configurations to copy.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;コピーできる Koravel Server の構成はありません。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardCopyConfigToServerPage</name>
    <message>
        <source>The source server and destination server are the same</source>
        <comment>Has punctuation sign after</comment>
        <translation>コピー元とコピー先のサーバーが同じです</translation>
    </message>
</context>
<context>
    <name>SetupWizardCreateNewAccountPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;It looks like you haven&apos;t created a Koravel account yet.&lt;br/&gt;Please enter your email address and password to create one. By the way, it&apos;s free.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel アカウントがまだ作成されていないようです。&lt;br/&gt;作成するには、メール アドレスとパスワードを入力してください。作成は無料です。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>メール アドレス:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>パスワード:</translation>
    </message>
    <message>
        <source>Reenter password:</source>
        <translation>パスワードの再入力:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;I agree to the &lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Terms of Service&lt;/span&gt;&lt;/a&gt; and &lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;Privacy Policy&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;a href=&quot;%1/terms-of-service/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;利用規約&lt;/span&gt;&lt;/a&gt;と&lt;a href=&quot;%1/privacy/&quot;&gt;&lt;span style=&quot; text-decoration: underline; color:#0000ff;&quot;&gt;プライバシー ポリシー&lt;/span&gt;&lt;/a&gt;に同意します&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Your passwords do not match.</source>
        <translation>パスワードが一致しません。</translation>
    </message>
    <message>
        <source>Important:</source>
        <translation>重要:</translation>
    </message>
    <message>
        <source>Please make sure you entered your email address correctly. You won&apos;t be able to receive notifications or manage part of your settings otherwise. Continue?</source>
        <translation>メール アドレスが正しく入力されていることを確認してください。正しくない場合、通知を受け取ったり、一部の設定を管理したりできません。続行しますか?</translation>
    </message>
    <message>
        <source>Cannot create Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>Koravel アカウントを作成できません</translation>
    </message>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>ネットワーク接続エラー</translation>
    </message>
    <message>
        <source>There is already an account with the name &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>&lt;b&gt;%1&lt;/b&gt; という名前のアカウントは既に存在します</translation>
    </message>
    <message>
        <source>Cannot link server to Koravel account</source>
        <comment>Has punctuation sign after</comment>
        <translation>サーバーを Koravel アカウントにリンクできません</translation>
    </message>
    <message>
        <source>Creating your Koravel account...</source>
        <translation>Koravel アカウントを作成しています...</translation>
    </message>
</context>
<context>
    <name>SetupWizardFinishPage</name>
    <message>
        <source>&lt;b&gt;Congratulations!&lt;/b&gt;&lt;br/&gt;Your %1 is set up and ready to use.</source>
        <translation>&lt;b&gt;おめでとうございます。&lt;/b&gt;&lt;br/&gt;%1 のセットアップが完了し、使用できるようになりました。</translation>
    </message>
    <message>
        <source>Sign in to your Koravel account</source>
        <translation>Koravel アカウントにサインイン</translation>
    </message>
</context>
<context>
    <name>SetupWizardHeaderWidget</name>
    <message>
        <source>Step %1</source>
        <translation>ステップ %1</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>ステップ %1 / %2</translation>
    </message>
</context>
<context>
    <name>SetupWizardMasterPage</name>
    <message>
        <source>New configuration</source>
        <translation>新しい構成</translation>
    </message>
    <message>
        <source>Create a new server, find cameras, and configure the archive.</source>
        <translation>新しいサーバーを作成し、カメラを検出して、アーカイブを構成します。</translation>
    </message>
    <message>
        <source>Restore configuration</source>
        <translation>構成を復元</translation>
    </message>
    <message>
        <source>Use an existing configuration from a previously configured server.</source>
        <translation>以前に構成したサーバーの既存の構成を使用します。</translation>
    </message>
    <message>
        <source>Copy configuration</source>
        <translation>構成をコピー</translation>
    </message>
    <message>
        <source>Quickly create a new configuration using an existing one.</source>
        <translation>既存の構成を使って、新しい構成をすばやく作成します。</translation>
    </message>
</context>
<context>
    <name>SetupWizardPersonalizeServerPage</name>
    <message>
        <source>Network connection error</source>
        <comment>Has punctuation sign after</comment>
        <translation>ネットワーク接続エラー</translation>
    </message>
    <message>
        <source>There is no &lt;b&gt;%1&lt;/b&gt; account</source>
        <comment>Has punctuation sign after</comment>
        <translation>アカウント &lt;b&gt;%1&lt;/b&gt; は存在しません</translation>
    </message>
    <message>
        <source>There is already a server named &lt;b&gt;%1&lt;/b&gt;</source>
        <comment>Has punctuation sign after</comment>
        <translation>&lt;b&gt;%1&lt;/b&gt; という名前のサーバーは既に存在します</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Please enter the email address associated with your Koravel account.&lt;/p&gt;&lt;p&gt;If you haven&apos;t yet registered, a Koravel account will be automatically created.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Koravel アカウントに関連付けられたメール アドレスを入力してください。&lt;/p&gt;&lt;p&gt;まだ登録していない場合は、Koravel アカウントが自動的に作成されます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation>メール アドレス:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>自宅</translation>
    </message>
    <message>
        <source>Office</source>
        <translation>オフィス</translation>
    </message>
    <message>
        <source>Store</source>
        <translation>店舗</translation>
    </message>
    <message>
        <source>Construction site</source>
        <translation>建設現場</translation>
    </message>
    <message>
        <source>Playroom</source>
        <translation>子ども部屋</translation>
    </message>
    <message>
        <source>Living room</source>
        <translation>リビング</translation>
    </message>
    <message>
        <source>Kitchen</source>
        <translation>キッチン</translation>
    </message>
    <message>
        <source>Bedroom</source>
        <translation>寝室</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>屋外</translation>
    </message>
    <message>
        <source>Pet space</source>
        <translation>ペットスペース</translation>
    </message>
    <message>
        <source>Camera location</source>
        <translation>カメラの設置場所</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>場所:</translation>
    </message>
    <message>
        <source>Use without an account</source>
        <translation>アカウントなしで使用</translation>
    </message>
    <message>
        <source>Watch and record on this computer only; players reach the server at its local address (Help, Local address...)</source>
        <translation>このコンピューターでのみ視聴と録画を行います。プレーヤーはローカル アドレスでサーバーにアクセスします (ヘルプ &gt; ローカル アドレス...)</translation>
    </message>
    <message>
        <source>Cannot link server to account</source>
        <comment>Has punctuation sign after</comment>
        <translation>サーバーをアカウントにリンクできません</translation>
    </message>
    <message>
        <source>Linking the server to your Koravel account...</source>
        <translation>サーバーを Koravel アカウントにリンクしています...</translation>
    </message>
</context>
<context>
    <name>SetupWizardRestoreConfigFinishPage</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Click Finish to apply the configuration.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;[完了] をクリックすると、構成が適用されます。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>SetupWizardWelcomePage</name>
    <message>
        <source>You can use our cloud video monitoring service</source>
        <translation>クラウド映像監視サービスを使えば、</translation>
    </message>
    <message>
        <source>to access your cameras and recordings over the Internet from wherever you are.</source>
        <translation>どこからでもインターネット経由でカメラと録画映像にアクセスできます。</translation>
    </message>
    <message>
        <source>Easy</source>
        <translation>かんたん</translation>
    </message>
    <message>
        <source>setup</source>
        <translation>セットアップ</translation>
    </message>
    <message>
        <source>Motion and sound </source>
        <translation>動きと音の </translation>
    </message>
    <message>
        <source>notifications</source>
        <translation>通知</translation>
    </message>
    <message>
        <source>Cloud</source>
        <translation>クラウド</translation>
    </message>
    <message>
        <source>recording</source>
        <translation>録画</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>どこでも</translation>
    </message>
    <message>
        <source>anywhere</source>
        <translation>視聴</translation>
    </message>
</context>
<context>
    <name>StartWebcamsErrorDialog</name>
    <message>
        <source>Cannot start capturing video from this webcam:</source>
        <translation>この Web カメラから映像を取り込めません:</translation>
    </message>
    <message>
        <source>Cannot start capturing video from these webcams:</source>
        <translation>これらの Web カメラから映像を取り込めません:</translation>
    </message>
    <message>
        <source>Try closing other programs that could be using your webcams, or try installing software that allows multiple applications to share a webcam (e.g., &lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt;).</source>
        <translation>Web カメラを使用している可能性のある他のプログラムを閉じるか、複数のアプリケーションで Web カメラを共有できるソフトウェア (&lt;a href=&quot;https://manycam.com/&quot;&gt;ManyCam&lt;/a&gt; など) をインストールしてください。</translation>
    </message>
</context>
<context>
    <name>StringRequestDialog</name>
    <message>
        <source>Substreams</source>
        <translation>サブストリーム</translation>
    </message>
    <message>
        <source>&quot;%1&quot; has no scheme, such as rtsp:// or http://.</source>
        <translation>「%1」にスキームがありません (rtsp:// や http:// など)。</translation>
    </message>
    <message>
        <source>The port &quot;%1&quot; is not a number from 1 to 65535.</source>
        <translation>ポート「%1」は 1～65535 の数値ではありません。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid URL: %2</source>
        <translation>「%1」は有効な URL ではありません: %2</translation>
    </message>
</context>
<context>
    <name>SubstreamEditDialog</name>
    <message>
        <source>Substreams editor</source>
        <translation>サブストリーム エディター</translation>
    </message>
    <message>
        <source>Substreams</source>
        <translation>サブストリーム</translation>
    </message>
    <message>
        <source>The URL of &quot;%1&quot; cannot be used. %2</source>
        <translation>「%1」の URL は使用できません。%2</translation>
    </message>
    <message>
        <source>Synchronous stream URL editing</source>
        <translation>ストリーム URL を連動して編集</translation>
    </message>
    <message>
        <source>Independent stream URL editing</source>
        <translation>ストリーム URL を個別に編集</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>開始中</translation>
    </message>
    <message>
        <source>Started | Connected to the cloud</source>
        <translation>実行中 | クラウドに接続済み</translation>
    </message>
    <message>
        <source>Started | No cloud connection</source>
        <translation>実行中 | クラウド未接続</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>停止中</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Koravel)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(Koravel 未リンク)&lt;/i&gt;</translation>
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
        <translation>音声検知を有効にする</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Activation threshold&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;作動しきい値&lt;/h4&gt;</translation>
    </message>
</context>
<context>
    <name>Ui::MotionDetectorPage</name>
    <message>
        <source>Enable motion detection</source>
        <translation>動体検知を有効にする</translation>
    </message>
    <message>
        <source>Use the software motion detector</source>
        <translation>ソフトウェア動体検知を使用</translation>
    </message>
    <message>
        <source>Events</source>
        <translation>イベント</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Sensitivity&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;感度&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Areas excluded from motion detection&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;動体検知の除外エリア&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Remove all areas</source>
        <translation>すべてのエリアを削除</translation>
    </message>
</context>
<context>
    <name>Ui::PtzPage</name>
    <message>
        <source>Enable PTZ</source>
        <translation>PTZ を有効にする</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Edit URL</source>
        <translation>URL を編集</translation>
    </message>
</context>
<context>
    <name>Ui::PtzWidget</name>
    <message>
        <source>Zoom in</source>
        <translation>ズームイン</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>ズームアウト</translation>
    </message>
    <message>
        <source>Patrol</source>
        <translation>パトロール</translation>
    </message>
</context>
<context>
    <name>Ui::RecordingPage</name>
    <message>
        <source>Icon</source>
        <translation>アイコン</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>アーカイブ</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Mode&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;モード&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>無効</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Don&apos;t record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;このカメラの映像を録画しない&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>常時</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Continuously record video from this camera&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;このカメラの映像を常時録画する&lt;/i&gt;</translation>
    </message>
    <message>
        <source>When detector is triggered</source>
        <translation>検知時</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Record video when the &lt;a href=&quot;tab.MotionDetector&quot;&gt;motion&lt;/a&gt; and/or &lt;a href=&quot;tab.AudioDetector&quot;&gt;sound&lt;/a&gt; detector is activated&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;&lt;a href=&quot;tab.MotionDetector&quot;&gt;動体&lt;/a&gt;検知または&lt;a href=&quot;tab.AudioDetector&quot;&gt;音声&lt;/a&gt;検知が作動したときに録画する&lt;/i&gt;</translation>
    </message>
    <message>
        <source>By schedule</source>
        <translation>スケジュール</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Set up recording settings by &lt;a href=&quot;tab.Schedule&quot;&gt;schedule&lt;/a&gt;&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;&lt;a href=&quot;tab.Schedule&quot;&gt;スケジュール&lt;/a&gt;で録画を設定する&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>Schedule settings</source>
        <translation>スケジュール設定</translation>
    </message>
    <message>
        <source>Edge storage</source>
        <translation>エッジ ストレージ</translation>
    </message>
    <message>
        <source>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;Use the device’s local archive (e.g. SD card)&amp;nbsp;&lt;/i&gt;</source>
        <translation>&lt;i&gt;&amp;nbsp;&amp;nbsp;&amp;nbsp;&amp;nbsp;デバイスのローカル アーカイブ (SD カードなど) を使用する&amp;nbsp;&lt;/i&gt;</translation>
    </message>
    <message>
        <source>&lt;h4&gt;Settings&lt;/h4&gt;</source>
        <translation>&lt;h4&gt;設定&lt;/h4&gt;</translation>
    </message>
    <message>
        <source>Recording quality:</source>
        <translation>録画画質:</translation>
    </message>
    <message>
        <source>Archive:</source>
        <translation>アーカイブ:</translation>
    </message>
    <message>
        <source>Archive timezone workaround</source>
        <translation>アーカイブのタイムゾーン補正</translation>
    </message>
    <message>
        <source>Try this option if you have problems with archive time.</source>
        <translation>アーカイブの時刻に問題がある場合にお試しください。</translation>
    </message>
</context>
<context>
    <name>Ui::SchedulePage</name>
    <message>
        <source>Detector triggered</source>
        <translation>検知時</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>常時</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>録画しない</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>編集...</translation>
    </message>
</context>
<context>
    <name>Ui::ScheduleSetupDialog</name>
    <message>
        <source>Scheduled recording settings</source>
        <translation>スケジュール録画の設定</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 時間</translation>
    </message>
    <message>
        <source>30 minutes</source>
        <translation>30 分</translation>
    </message>
    <message>
        <source>15 minutes</source>
        <translation>15 分</translation>
    </message>
    <message>
        <source>Detector triggered</source>
        <translation>検知時</translation>
    </message>
    <message>
        <source>Recording when motion is detected</source>
        <translation>動体検知時に録画</translation>
    </message>
    <message>
        <source>Continuous</source>
        <translation>常時</translation>
    </message>
    <message>
        <source>Continuous recording</source>
        <translation>常時録画</translation>
    </message>
    <message>
        <source>Turn camera off</source>
        <translation>カメラをオフ</translation>
    </message>
    <message>
        <source>Disable recording</source>
        <translation>録画しない</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifCustomEventsDialog</name>
    <message>
        <source>Search event...</source>
        <translation>イベントを検索...</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>追加</translation>
    </message>
    <message>
        <source>Add ONVIF event</source>
        <translation>ONVIF イベントを追加</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>リセット</translation>
    </message>
    <message>
        <source>Reset configured filters</source>
        <translation>設定済みのフィルターをリセット</translation>
    </message>
    <message>
        <source>Update configuration</source>
        <translation>構成を更新</translation>
    </message>
    <message>
        <source>Update ONVIF device configuration</source>
        <translation>ONVIF デバイスの構成を更新</translation>
    </message>
</context>
<context>
    <name>Ui_OnvifEventSettings</name>
    <message>
        <source>Icon</source>
        <translation>アイコン</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>テキスト</translation>
    </message>
</context>
<context>
    <name>UpdateManager</name>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;Information about updates is not available.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;更新情報を取得できません。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;%1 is up to date.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 は最新です。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;A new version of %1 is available (%2).&lt;br/&gt;You can download it from &lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt;.&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;%1 の新しいバージョン (%2) があります。&lt;br/&gt;&lt;a href=&quot;%3&quot;&gt;%4&lt;/a&gt; からダウンロードできます。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>the update server %1 could not be reached. Check the network connection and the proxy in Settings, then try again.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>更新サーバー %1 に接続できませんでした。ネットワーク接続と設定のプロキシを確認してから、もう一度お試しください。</translation>
    </message>
    <message>
        <source>the update server %1 gave no usable answer. Try again later.</source>
        <extracomment>Why the check for updates failed: %1 the update server&apos;s host name.</extracomment>
        <translation>更新サーバー %1 から有効な応答がありませんでした。後でもう一度お試しください。</translation>
    </message>
</context>
<context>
    <name>VersionInfoDialog</name>
    <message>
        <source>Checking for updates...</source>
        <translation>更新を確認しています...</translation>
    </message>
    <message>
        <source>&lt;p align=&quot;center&quot;&gt;The check for updates failed: %1&lt;/p&gt;</source>
        <translation>&lt;p align=&quot;center&quot;&gt;更新の確認に失敗しました: %1&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>VideoOutputWidget</name>
    <message>
        <source>Video</source>
        <translation>映像</translation>
    </message>
    <message>
        <source>codec:</source>
        <translation>コーデック:</translation>
    </message>
    <message>
        <source>resolution:</source>
        <translation>解像度:</translation>
    </message>
    <message>
        <source>No audio</source>
        <translation>音声なし</translation>
    </message>
    <message>
        <source>sample format:</source>
        <translation>サンプル形式:</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>音声</translation>
    </message>
    <message>
        <source>sample rate:</source>
        <translation>サンプルレート:</translation>
    </message>
    <message>
        <source>channels:</source>
        <translation>チャンネル:</translation>
    </message>
    <message>
        <source>Using video codec different from %1 could add CPU load.</source>
        <translation>%1 以外のビデオ コーデックを使用すると、CPU 負荷が増える可能性があります。</translation>
    </message>
</context>
<context>
    <name>WaitingWidget</name>
    <message>
        <source>Getting device information...</source>
        <translation>デバイス情報を取得しています...</translation>
    </message>
</context>
<context>
    <name>WebcamListDeligate</name>
    <message>
        <source>&lt;None&gt;</source>
        <translation>&lt;なし&gt;</translation>
    </message>
</context>
</TS>
