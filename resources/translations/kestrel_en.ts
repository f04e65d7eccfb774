<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ActionPhrase</name>
    <message>
        <source>与,说</source>
        <translation> says to ,</translation>
    </message>
    <message>
        <source>冲,叫</source>
        <translation> shouts at ,</translation>
    </message>
    <message>
        <source>亲了亲 , 的脸颊</source>
        <translation> kisses ,&apos;s cheek</translation>
    </message>
    <message>
        <source>轻轻地拥抱着,</source>
        <translation> gently hugs ,</translation>
    </message>
    <message>
        <source>朝,横眉竖目道</source>
        <translation> glares furiously at , and says</translation>
    </message>
    <message>
        <source>与,眨巴了两下眼睛</source>
        <translation> winks twice at ,</translation>
    </message>
    <message>
        <source>轻轻地推了推,的胳膊</source>
        <translation> gently nudges ,&apos;s arm</translation>
    </message>
    <message>
        <source>对,点了点头</source>
        <translation> nods to ,</translation>
    </message>
    <message>
        <source>问,道</source>
        <translation> asks ,</translation>
    </message>
    <message>
        <source>傻兮兮的朝,笑笑</source>
        <translation> grins sheepishly at ,</translation>
    </message>
    <message>
        <source>对准,就是一拳</source>
        <translation> throws a punch at ,</translation>
    </message>
    <message>
        <source>凌空一腿踢在,脑袋上</source>
        <translation> leaps up and kicks , in the head</translation>
    </message>
    <message>
        <source>拉着,的手语气心长地说</source>
        <translation> takes ,&apos;s hand and says earnestly</translation>
    </message>
    <message>
        <source>狠狠地掴了,几个耳光</source>
        <translation> slaps , hard across the face</translation>
    </message>
    <message>
        <source>毕恭毕敬地向,弯腰鞠躬</source>
        <translation> bows respectfully to ,</translation>
    </message>
    <message>
        <source>感到十二分的歉意，低声对,说</source>
        <translation> apologises deeply and says quietly to ,</translation>
    </message>
    <message>
        <source>很赞同,</source>
        <translation> strongly agrees with ,</translation>
    </message>
    <message>
        <source>惊讶的对,吐了吐舌头</source>
        <translation> sticks out a tongue at , in surprise</translation>
    </message>
    <message>
        <source>对,摇了摇头</source>
        <translation> shakes their head at ,</translation>
    </message>
    <message>
        <source>张大嘴巴，打了个哈欠</source>
        <translation> opens wide and yawns</translation>
    </message>
    <message>
        <source>对,微微一笑</source>
        <translation> smiles at ,</translation>
    </message>
    <message>
        <source>紧紧的握住,的手</source>
        <translation> firmly shakes ,&apos;s hand</translation>
    </message>
    <message>
        <source>向,挥手</source>
        <translation> waves to ,</translation>
    </message>
    <message>
        <source>耸耸双肩</source>
        <translation> shrugs</translation>
    </message>
    <message>
        <source>忍不住放声大哭</source>
        <translation> bursts into tears</translation>
    </message>
    <message>
        <source>双手捂着脸，呜呜咽咽的</source>
        <translation> sobs with their face in their hands</translation>
    </message>
    <message>
        <source>拍拍,的肩膀，双眼关切的说</source>
        <translation> pats ,&apos;s shoulder and says with concern</translation>
    </message>
    <message>
        <source>气鼓鼓的嘟嘴道</source>
        <translation> pouts angrily</translation>
    </message>
    <message>
        <source>把胸脯拍得噼啪响</source>
        <translation> thumps their chest with a promise</translation>
    </message>
    <message>
        <source>依依不舍地拉着,的衣角</source>
        <translation> clings to ,&apos;s sleeve reluctantly</translation>
    </message>
    <message>
        <source>用深情的眼神，痴痴地看着,</source>
        <translation> gazes tenderly at ,</translation>
    </message>
    <message>
        <source>抓抓头皮露出迷惑的神情</source>
        <translation> scratches their head in puzzlement</translation>
    </message>
    <message>
        <source>悄悄地对,耳语</source>
        <translation> whispers to ,</translation>
    </message>
</context>
<context>
    <name>Art</name>
    <message>
        <source>注册</source>
        <translation>Sign up</translation>
    </message>
    <message>
        <source>资料</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>开视频</source>
        <translation>Cam on</translation>
    </message>
    <message>
        <source>关视频</source>
        <translation>Cam off</translation>
    </message>
    <message>
        <source>开语音</source>
        <translation>Mic on</translation>
    </message>
    <message>
        <source>关语音</source>
        <translation>Mic off</translation>
    </message>
    <message>
        <source>开白板</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>收白板</source>
        <translation>Hide</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Kestrel 视频会话</source>
        <translation>Kestrel Video Chat</translation>
    </message>
    <message>
        <source>登录到聊天室服务器</source>
        <translation>Log in to a chat room server</translation>
    </message>
    <message>
        <source>视频会话</source>
        <translation>Video Chat</translation>
    </message>
    <message>
        <source>多房间语音、视频、白板与文字聊天</source>
        <translation>Voice, video, whiteboard and text chat</translation>
    </message>
    <message>
        <source>© Kestrel 项目</source>
        <translation>© The Kestrel project</translation>
    </message>
</context>
<context>
    <name>EngineText</name>
    <message>
        <source>服务器已经关掉,程序将退出。</source>
        <translation>The server has shut down. The program will now exit.</translation>
    </message>
    <message>
        <source>没白板操作权</source>
        <translation>You do not hold the whiteboard.</translation>
    </message>
    <message>
        <source>白板操作数组已满,欲加新的请适时删除.</source>
        <translation>The whiteboard is full. Delete something before adding more.</translation>
    </message>
    <message>
        <source>初始白板成功。更新其它客户端吗?如果更新则本房间的所用在线用户白板信息将更新！</source>
        <translation>The whiteboard has been cleared. Update the other users too? If you do, the whiteboard of everybody in this room will be replaced.</translation>
    </message>
    <message>
        <source>初始中国象棋成功。更新其它客户端吗?如果更新则本房间的所用在线用户白板信息将更新！</source>
        <translation>The Chinese chess board is ready. Update the other users too? If you do, the whiteboard of everybody in this room will be replaced.</translation>
    </message>
    <message>
        <source>请先开始中国象棋</source>
        <translation>Start Chinese chess first.</translation>
    </message>
    <message>
        <source>中国象棋布局成功。更新其它客户端吗?如果更新则本房间的所用在线用户白板信息将更新！</source>
        <translation>The chess pieces are set up. Update the other users too? If you do, the whiteboard of everybody in this room will be replaced.</translation>
    </message>
    <message>
        <source>白板SOCKET没Connect成功</source>
        <translation>Could not connect to the whiteboard service.</translation>
    </message>
    <message>
        <source>发送白板信息速度过快。</source>
        <translation>You are sending the whiteboard too fast.</translation>
    </message>
    <message>
        <source>声音SOCKET没Connect成功</source>
        <translation>Could not connect to the voice service.</translation>
    </message>
    <message>
        <source>SOCKET没连接成功</source>
        <translation>Could not connect to the video service.</translation>
    </message>
    <message>
        <source>在发音状态下才能传本地视频</source>
        <translation>You can send video only while you are talking.</translation>
    </message>
    <message>
        <source>请选择正确文件</source>
        <translation>Please choose a valid file.</translation>
    </message>
    <message>
        <source>只有具有管理级别才能更新图片。</source>
        <translation>Only hosts and managers can update pictures.</translation>
    </message>
    <message>
        <source>屏幕截图保存失败。</source>
        <translation>Could not save the screenshot.</translation>
    </message>
    <message>
        <source>级别不够，此操作被取消！</source>
        <translation>Your level is too low; the operation was cancelled.</translation>
    </message>
    <message>
        <source>是要发送这个文件吗?</source>
        <translation>Send this file?</translation>
    </message>
    <message>
        <source>文件打开失败</source>
        <translation>Could not open the file.</translation>
    </message>
    <message>
        <source>文件太大，操作被取消。</source>
        <translation>The file is too large; the operation was cancelled.</translation>
    </message>
    <message>
        <source>上传文件时服务器忙，请稍后重试。</source>
        <translation>The server is busy receiving a file. Please try again later.</translation>
    </message>
    <message>
        <source>正在发送文件，请稍后重试。</source>
        <translation>A file is being sent. Please try again later.</translation>
    </message>
    <message>
        <source>文件发送失败。</source>
        <translation>Sending the file failed.</translation>
    </message>
    <message>
        <source>白板所用图片需要更新，这可能需要一些时间。更新吗?</source>
        <translation>The whiteboard pictures need updating, which may take a while. Update them now?</translation>
    </message>
    <message>
        <source>性别: 男</source>
        <translation>Sex: male</translation>
    </message>
    <message>
        <source>性别: 女</source>
        <translation>Sex: female</translation>
    </message>
    <message>
        <source>性别: 不清楚</source>
        <translation>Sex: not given</translation>
    </message>
    <message>
        <source>名称: </source>
        <translation>Name: </translation>
    </message>
    <message>
        <source>年龄: </source>
        <translation>Age: </translation>
    </message>
    <message>
        <source>职务: </source>
        <translation>Position: </translation>
    </message>
    <message>
        <source>单位: </source>
        <translation>Organisation: </translation>
    </message>
    <message>
        <source>信箱: </source>
        <translation>Email: </translation>
    </message>
    <message>
        <source>所有人</source>
        <translation>Everybody</translation>
    </message>
    <message>
        <source>发言速度过快。</source>
        <translation>You are sending messages too fast.</translation>
    </message>
    <message>
        <source>字数太多</source>
        <translation>The message is too long.</translation>
    </message>
    <message>
        <source>不许对自己发言</source>
        <translation>You cannot talk to yourself.</translation>
    </message>
    <message>
        <source>请选择发言对象</source>
        <translation>Please choose who to talk to.</translation>
    </message>
    <message>
        <source>不能把字体设为白色！</source>
        <translation>The text colour cannot be white.</translation>
    </message>
    <message>
        <source>无</source>
        <translation>Say</translation>
    </message>
    <message>
        <source>叫嚷</source>
        <translation>Shout</translation>
    </message>
    <message>
        <source>亲亲</source>
        <translation>Kiss</translation>
    </message>
    <message>
        <source>拥抱</source>
        <translation>Hug</translation>
    </message>
    <message>
        <source>暴怒</source>
        <translation>Rage</translation>
    </message>
    <message>
        <source>眨眼</source>
        <translation>Wink</translation>
    </message>
    <message>
        <source>轻推</source>
        <translation>Nudge</translation>
    </message>
    <message>
        <source>点头</source>
        <translation>Nod</translation>
    </message>
    <message>
        <source>询问</source>
        <translation>Ask</translation>
    </message>
    <message>
        <source>傻笑</source>
        <translation>Giggle</translation>
    </message>
    <message>
        <source>拳打</source>
        <translation>Punch</translation>
    </message>
    <message>
        <source>脚踢</source>
        <translation>Kick</translation>
    </message>
    <message>
        <source>告诫</source>
        <translation>Admonish</translation>
    </message>
    <message>
        <source>耳光</source>
        <translation>Slap</translation>
    </message>
    <message>
        <source>鞠躬</source>
        <translation>Bow</translation>
    </message>
    <message>
        <source>歉意</source>
        <translation>Apologise</translation>
    </message>
    <message>
        <source>同意</source>
        <translation>Agree</translation>
    </message>
    <message>
        <source>惊讶</source>
        <translation>Surprise</translation>
    </message>
    <message>
        <source>摇头</source>
        <translation>Shake head</translation>
    </message>
    <message>
        <source>哈欠</source>
        <translation>Yawn</translation>
    </message>
    <message>
        <source>微笑</source>
        <translation>Smile</translation>
    </message>
    <message>
        <source>握手</source>
        <translation>Shake hands</translation>
    </message>
    <message>
        <source>挥手</source>
        <translation>Wave</translation>
    </message>
    <message>
        <source>耸肩</source>
        <translation>Shrug</translation>
    </message>
    <message>
        <source>大哭</source>
        <translation>Cry</translation>
    </message>
    <message>
        <source>抽泣</source>
        <translation>Sob</translation>
    </message>
    <message>
        <source>安慰</source>
        <translation>Comfort</translation>
    </message>
    <message>
        <source>生气</source>
        <translation>Sulk</translation>
    </message>
    <message>
        <source>承诺</source>
        <translation>Promise</translation>
    </message>
    <message>
        <source>不舍</source>
        <translation>Miss</translation>
    </message>
    <message>
        <source>深情</source>
        <translation>Gaze</translation>
    </message>
    <message>
        <source>迷惑</source>
        <translation>Puzzled</translation>
    </message>
    <message>
        <source>耳语</source>
        <translation>Whisper</translation>
    </message>
    <message>
        <source>踢出会话房间</source>
        <translation>Expel from the room</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warn</translation>
    </message>
    <message>
        <source>设为主持</source>
        <translation>Make host</translation>
    </message>
    <message>
        <source>房间设置</source>
        <translation>Room settings</translation>
    </message>
    <message>
        <source>设为房间管理员</source>
        <translation>Make room manager</translation>
    </message>
    <message>
        <source>解除房间管理权</source>
        <translation>Remove room manager</translation>
    </message>
    <message>
        <source>不要超过100个字</source>
        <translation>Use at most 100 characters.</translation>
    </message>
    <message>
        <source>房间名称不要超过10个字</source>
        <translation>The room name may have at most 10 characters.</translation>
    </message>
    <message>
        <source>房间密码不要超过20个字</source>
        <translation>The room password may have at most 20 characters.</translation>
    </message>
    <message>
        <source>请重新输入密码!</source>
        <translation>The passwords differ. Please enter them again.</translation>
    </message>
    <message>
        <source>不能操作自己</source>
        <translation>You cannot do this to yourself.</translation>
    </message>
    <message>
        <source>对象级别高,此操作被取消。</source>
        <translation>That user has a higher level; the operation was cancelled.</translation>
    </message>
    <message>
        <source>请输入踢出房间的原因</source>
        <translation>Reason for the expulsion</translation>
    </message>
    <message>
        <source>请输入警告内容</source>
        <translation>Warning text</translation>
    </message>
    <message>
        <source>你还无权修改个人资料!</source>
        <translation>You may not edit your profile yet.</translation>
    </message>
    <message>
        <source>文字SOCKET没Connect成功</source>
        <translation>Could not connect to the chat service.</translation>
    </message>
    <message>
        <source>服务器IP地址不能为空!</source>
        <translation>Please enter the server address.</translation>
    </message>
    <message>
        <source>名称不能为空!</source>
        <translation>Please enter your name.</translation>
    </message>
    <message>
        <source>密码不能为空!</source>
        <translation>Please enter your password.</translation>
    </message>
    <message>
        <source>没有上连接服务器</source>
        <translation>Could not connect to the server.</translation>
    </message>
    <message>
        <source>用户名已经登录,请选其它名称登录!</source>
        <translation>This name is already logged in. Please log in with another name.</translation>
    </message>
    <message>
        <source>登录没成功，请检查 名称或密码!</source>
        <translation>Login failed. Please check your name and password.</translation>
    </message>
    <message>
        <source>密码不一致!</source>
        <translation>The passwords differ.</translation>
    </message>
    <message>
        <source>注册成功!</source>
        <translation>Registration succeeded.</translation>
    </message>
    <message>
        <source>用户名已经占用,请选其它名称.注册没成功!</source>
        <translation>This name is already taken. Please choose another; registration failed.</translation>
    </message>
    <message>
        <source>资料更改成功!</source>
        <translation>Your profile has been changed.</translation>
    </message>
    <message>
        <source>注册没成功!</source>
        <translation>Registration failed.</translation>
    </message>
    <message>
        <source>在服务器上取资料时出错!</source>
        <translation>Could not fetch your profile from the server.</translation>
    </message>
    <message>
        <source>你被管理员请出此房间,程序将关闭.</source>
        <translation>An administrator has expelled you from this room. The program will now close.</translation>
    </message>
    <message>
        <source>原因是:</source>
        <translation>Reason: </translation>
    </message>
    <message>
        <source>系统：聊天室掌门人以一招&apos;佛山无影脚&apos;,将</source>
        <translation>System: with one &apos;Foshan Shadowless Kick&apos; the room&apos;s master sends </translation>
    </message>
    <message>
        <source>你</source>
        <translation>you</translation>
    </message>
    <message>
        <source>踢出门外</source>
        <translation> flying out of the door</translation>
    </message>
    <message>
        <source>风尘仆仆地推门而入</source>
        <translation> pushes open the door, dusty from the road</translation>
    </message>
    <message>
        <source>静静地离开了，孤单的背影显得格外潇洒</source>
        <translation> quietly leaves; the lonely figure walking away looks remarkably carefree</translation>
    </message>
    <message>
        <source>系统消息: </source>
        <translation>System message: </translation>
    </message>
    <message>
        <source>被管理员请出此房间.原因是:</source>
        <translation> was asked to leave this room by an administrator. Reason: </translation>
    </message>
    <message>
        <source>系统消息：已经成功为</source>
        <translation>System message: the room management level of </translation>
    </message>
    <message>
        <source>修改房间管理级别。 级别：</source>
        <translation> was changed. Level: </translation>
    </message>
    <message>
        <source>。</source>
        <translation>.</translation>
    </message>
    <message>
        <source>系统消息: 房间设置成功。房间新名称为：</source>
        <translation>System message: the room settings were changed. New room name: </translation>
    </message>
    <message>
        <source>，最高可在线人数：</source>
        <translation>, most users online: </translation>
    </message>
    <message>
        <source>已经有人使用这个名称，请换一个名称重新登录</source>
        <translation>Somebody already uses this name; please log in again with another name</translation>
    </message>
    <message>
        <source>服务器已经关掉!</source>
        <translation>The server has shut down!</translation>
    </message>
    <message>
        <source>关闭连接</source>
        <translation>Connection closed</translation>
    </message>
    <message>
        <source>已经达到最多在线人数，请稍后再试。</source>
        <translation>The server has as many users as it allows. Please try again later.</translation>
    </message>
    <message>
        <source>此房间人满</source>
        <translation>This room is full.</translation>
    </message>
    <message>
        <source>密码不正确</source>
        <translation>The password is wrong.</translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>这个 BMP 文件不完整，不能用作房间图片。</source>
        <translation>This BMP file is incomplete; it cannot be a room picture.</translation>
    </message>
    <message>
        <source>这个 BMP 文件的文件头格式不受支持，不能用作房间图片。</source>
        <translation>The header format of this BMP file is not supported; it cannot be a room picture.</translation>
    </message>
    <message>
        <source>房间图片须为 1、4、8、16、24 或 32 位色的 BMP 图片。</source>
        <translation>Room pictures must be BMP pictures with 1, 4, 8, 16, 24 or 32 bits per pixel.</translation>
    </message>
    <message>
        <source>房间图片须为不压缩的 BMP 图片。</source>
        <translation>Room pictures must be uncompressed BMP pictures.</translation>
    </message>
    <message>
        <source>房间图片的宽和高须在 1 到 4096 像素之间。</source>
        <translation>Room pictures must be 1 to 4096 pixels wide and high.</translation>
    </message>
    <message>
        <source>这个 BMP 文件的文件头与内容不符，不能用作房间图片。</source>
        <translation>The header of this BMP file does not match its contents; it cannot be a room picture.</translation>
    </message>
    <message>
        <source>这个文件不是 BMP 图片，不能用作房间图片。</source>
        <translation>This file is not a BMP picture; it cannot be a room picture.</translation>
    </message>
    <message>
        <source>系统消息: 收到的文件无法保存。</source>
        <translation>System message: a received file could not be saved.</translation>
    </message>
    <message>
        <source>收到文件 </source>
        <translation>received the file </translation>
    </message>
    <message>
        <source> 分享了文件 </source>
        <translation> shared the file </translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>系统消息: 无法打开 </source>
        <translation>System message: could not open </translation>
    </message>
    <message>
        <source>：系统中没有打开文件的程序（xdg-open），请安装 xdg-utils。</source>
        <translation>: there is no program for opening files (xdg-open); install xdg-utils.</translation>
    </message>
    <message>
        <source>：没有能打开这种文件的程序。可以打开文件夹，用别的程序打开它。</source>
        <translation>: no program opens this type of file. Open its folder to open it with another program.</translation>
    </message>
    <message>
        <source>：打开它的程序报告了错误，退出码 </source>
        <translation>: the program opening it reported an error, exit code </translation>
    </message>
    <message>
        <source>无法打开麦克风，语音没有传出，发言权已交还。</source>
        <translation>The microphone could not be opened: no voice was sent, and the floor was given back.</translation>
    </message>
    <message>
        <source>请在“个人设置”中选择一个可用的麦克风，再点“开语音”。</source>
        <translation>Choose a working microphone in Personal settings, then click Mic on again.</translation>
    </message>
    <message>
        <source>无法打开扬声器，听不到房间里的语音。</source>
        <translation>The speaker could not be opened: the voices in the room cannot be heard.</translation>
    </message>
    <message>
        <source>请在“个人设置”中选择一个可用的扬声器。</source>
        <translation>Choose a working speaker in Personal settings.</translation>
    </message>
    <message>
        <source>设备报告：</source>
        <translation>The device reported: </translation>
    </message>
    <message>
        <source>无法建立数据文件夹:</source>
        <translation>Cannot create the data folder:</translation>
    </message>
    <message>
        <source>找不到默认数据:</source>
        <translation>Cannot find the default data:</translation>
    </message>
    <message>
        <source>无法复制默认数据:</source>
        <translation>Cannot copy the default data:</translation>
    </message>
    <message>
        <source>无法读取默认数据:</source>
        <translation>Cannot read the default data:</translation>
    </message>
    <message>
        <source>压缩包中的文件数不是一个:</source>
        <translation>The archive does not hold exactly one file; it holds:</translation>
    </message>
    <message>
        <source>压缩包已损坏:</source>
        <translation>The archive is damaged:</translation>
    </message>
    <message>
        <source>压缩包中的文件名含文件夹:</source>
        <translation>The file name in the archive includes a folder:</translation>
    </message>
    <message>
        <source>压缩包中的不是普通文件:</source>
        <translation>The archive holds something other than a plain file:</translation>
    </message>
    <message>
        <source>压缩包已加密:</source>
        <translation>The archive is encrypted:</translation>
    </message>
    <message>
        <source>压缩包中的文件超过字节数:</source>
        <translation>The file in the archive is larger than the limit in bytes:</translation>
    </message>
    <message>
        <source>无法读取压缩包:</source>
        <translation>Cannot read the archive:</translation>
    </message>
    <message>
        <source>无法读取文件:</source>
        <translation>Cannot read the file:</translation>
    </message>
    <message>
        <source>无法写入文件:</source>
        <translation>Cannot write the file:</translation>
    </message>
    <message>
        <source>无法打开压缩包:</source>
        <translation>Cannot open the archive:</translation>
    </message>
    <message>
        <source>不是文件:</source>
        <translation>Not a file:</translation>
    </message>
    <message>
        <source>无法建立压缩包:</source>
        <translation>Cannot create the archive:</translation>
    </message>
    <message>
        <source>无法建立文件:</source>
        <translation>Cannot create the file:</translation>
    </message>
    <message>
        <source>不是收到的文件:</source>
        <translation>Not a received file:</translation>
    </message>
    <message>
        <source>不打开这种文件:</source>
        <translation>Files of this kind are not opened:</translation>
    </message>
    <message>
        <source>没有打开此类文件的程序:</source>
        <translation>No program opens files of this kind:</translation>
    </message>
    <message>
        <source>无法建立加密连接: </source>
        <translation>Cannot set up an encrypted connection: </translation>
    </message>
    <message>
        <source>服务器的证书变了，连接已拒绝：可能有人冒充这个服务器。</source>
        <translation>The server&apos;s certificate has changed, so the connection was refused: someone may be posing as this server.</translation>
    </message>
    <message>
        <source>记住的指纹: </source>
        <translation>Remembered fingerprint: </translation>
    </message>
    <message>
        <source>现在的指纹: </source>
        <translation>Fingerprint now: </translation>
    </message>
    <message>
        <source>服务器: </source>
        <translation>Server: </translation>
    </message>
    <message>
        <source>证书指纹: </source>
        <translation>Certificate fingerprint: </translation>
    </message>
    <message>
        <source>没有权威机构为这个服务器的证书担保。</source>
        <translation>No certificate authority vouches for this server&apos;s certificate.</translation>
    </message>
    <message>
        <source>指纹与服务器管理员告诉你的一致时才信任它。信任吗?</source>
        <translation>Trust it only if the fingerprint matches the one the server&apos;s administrator gave you. Trust it?</translation>
    </message>
    <message>
        <source>第一次连接，信任并记住这个服务器的证书。</source>
        <translation>First connection: this server&apos;s certificate is trusted and remembered.</translation>
    </message>
    <message>
        <source>无法记住服务器的证书: </source>
        <translation>Cannot remember the server&apos;s certificate: </translation>
    </message>
    <message>
        <source>服务器的证书不是指定的那个，连接已拒绝。</source>
        <translation>The server&apos;s certificate is not the one given, so the connection was refused.</translation>
    </message>
    <message>
        <source>指定的指纹: </source>
        <translation>Given fingerprint: </translation>
    </message>
</context>
<context>
    <name>LevelName</name>
    <message>
        <source>主持</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>管理</source>
        <translation>Manager</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>System</translation>
    </message>
</context>
<context>
    <name>kestrel::AboutDialog</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>版本 %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>帮助页面：%1</source>
        <translation>Help page: %1</translation>
    </message>
    <message>
        <source>自由软件，依 GNU GPL 第 3 版或更新版本 (GPL-3.0-or-later) 发布。使用 Qt (LGPL-3.0)、FFmpeg (LGPL-2.1+)、libzip (BSD-3-Clause) 与 libsodium (ISC)，各依其许可。</source>
        <translation>Free software under the GNU GPL, version 3 or later (GPL-3.0-or-later). Uses Qt (LGPL-3.0), FFmpeg (LGPL-2.1+), libzip (BSD-3-Clause) and libsodium (ISC), each under its own licence.</translation>
    </message>
</context>
<context>
    <name>kestrel::CommandLine</name>
    <message>
        <source>显示此帮助。</source>
        <translation>Displays this help.</translation>
    </message>
    <message>
        <source>数据文件夹（默认为 $KESTREL_HOME，否则为用户的数据文件夹）。</source>
        <translation>Data folder (default: $KESTREL_HOME, else the user&apos;s data folder).</translation>
    </message>
    <message>
        <source>加到每个服务器端口上的数（默认为 $KESTREL_PORT_OFFSET，否则为 0）。</source>
        <translation>Added to every server port (default: $KESTREL_PORT_OFFSET, else 0).</translation>
    </message>
    <message>
        <source>登录窗口中显示的服务器地址。</source>
        <translation>Server address shown in the login window.</translation>
    </message>
    <message>
        <source>视频会话的桌面客户端：登录，选择房间，进入房间。</source>
        <translation>Desktop client for video chat rooms: log in, choose a room and enter it.</translation>
    </message>
    <message>
        <source>Kestrel 视频会话</source>
        <translation>Kestrel Video Chat</translation>
    </message>
    <message>
        <source>显示版本。</source>
        <translation>Displays the version.</translation>
    </message>
    <message>
        <source>可用的选项见 kestrel --help。</source>
        <translation>See kestrel --help for the options.</translation>
    </message>
    <message>
        <source>加密端口与普通端口之差，用于每个服务器（默认为登录窗口为该服务器记住的值，否则为 10000）。</source>
        <translation>How far above each plain port the encrypted port lies, for every server (default: what the login window remembers for the server, else 10000).</translation>
    </message>
</context>
<context>
    <name>kestrel::DialogButtons</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>kestrel::FileShareDialog</name>
    <message>
        <source>所有支持的文件</source>
        <translation>All supported files</translation>
    </message>
    <message>
        <source>文档文件 (*.doc);;文本 (*.txt);;Excel 文件(*.xls);;PowerPoint 文件(*.ppt);;图片 (*.bmp);;图片 (*.gif);;图片 (*.jpg);;图片 (*.jpeg);;图标 (*.ico);;文本 (*.wri);;页面 (*.htm);;页面 (*.html);;AutoCAD 文件(*.dwg);;Flash 文件(*.swf)</source>
        <translation>Documents (*.doc);;Text (*.txt);;Excel files (*.xls);;PowerPoint files (*.ppt);;Pictures (*.bmp);;Pictures (*.gif);;Pictures (*.jpg);;Pictures (*.jpeg);;Icons (*.ico);;Text (*.wri);;Web pages (*.htm);;Web pages (*.html);;AutoCAD files (*.dwg);;Flash files (*.swf)</translation>
    </message>
    <message>
        <source>文件管理</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>   与每个在线用户共享文件(文件不要超过3M)</source>
        <translation>   Share a file with everybody in the room (at most 3 MB).</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>kestrel::HelpPage</name>
    <message>
        <source>找不到帮助页面：
%1</source>
        <translation>The help page cannot be found:
%1</translation>
    </message>
    <message>
        <source>没有能打开帮助页面的浏览器。帮助页面在：
%1</source>
        <translation>No browser could open the help page. The help page is at:
%1</translation>
    </message>
</context>
<context>
    <name>kestrel::LoginDialog</name>
    <message>
        <source>记住密码</source>
        <translation>Remember</translation>
    </message>
    <message>
        <source>记住用户密码</source>
        <translation>Remember the password</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>新用户注册</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>服务器</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>正在登录…%1 秒</source>
        <translation>Logging in… %1 s</translation>
    </message>
    <message>
        <source>加密连接</source>
        <translation>Encrypted</translation>
    </message>
    <message>
        <source>经 TLS 连接这个服务器：密码、文字、语音和图像都加密传送</source>
        <translation>Connect to this server over TLS: passwords, text, voice and pictures travel encrypted</translation>
    </message>
    <message>
        <source>加密端口与普通端口之差（默认为 10000）</source>
        <translation>How far above the plain ports the encrypted ports lie (default 10000)</translation>
    </message>
</context>
<context>
    <name>kestrel::MainWindow</name>
    <message>
        <source>新用户注册</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>修改资料</source>
        <translation>Edit profile</translation>
    </message>
    <message>
        <source>文件管理</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>选择字体颜色</source>
        <translation>Text colour</translation>
    </message>
    <message>
        <source>发言管理</source>
        <translation>Message history</translation>
    </message>
    <message>
        <source>发送文字信息</source>
        <translation>Send the message</translation>
    </message>
    <message>
        <source>传送视频</source>
        <translation>Send video</translation>
    </message>
    <message>
        <source>取消传送视频</source>
        <translation>Stop sending video</translation>
    </message>
    <message>
        <source>传送语音</source>
        <translation>Talk</translation>
    </message>
    <message>
        <source>取消传送语音</source>
        <translation>Stop talking</translation>
    </message>
    <message>
        <source>打开白板</source>
        <translation>Open the whiteboard</translation>
    </message>
    <message>
        <source>隐藏白板</source>
        <translation>Hide the whiteboard</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>最小化窗体</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>不显示视频</source>
        <translation>No video</translation>
    </message>
    <message>
        <source>不显示远程视频</source>
        <translation>Do not show the remote video</translation>
    </message>
    <message>
        <source>悄悄话</source>
        <translation>Whisper</translation>
    </message>
    <message>
        <source>发给对方的话别人看不到</source>
        <translation>Only the addressee sees your messages</translation>
    </message>
    <message>
        <source>过滤</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>自己发出的信息不显示</source>
        <translation>Do not show your own messages</translation>
    </message>
    <message>
        <source>远程视频</source>
        <translation>Their video</translation>
    </message>
    <message>
        <source>本地视频</source>
        <translation>Your video</translation>
    </message>
    <message>
        <source>上一句</source>
        <translation>Previous message</translation>
    </message>
    <message>
        <source>下一句</source>
        <translation>Next message</translation>
    </message>
    <message>
        <source>每个连接都已加密。</source>
        <translation>Every connection is encrypted.</translation>
    </message>
    <message>
        <source>服务器的证书指纹: %1</source>
        <translation>Server certificate fingerprint: %1</translation>
    </message>
</context>
<context>
    <name>kestrel::MediaView</name>
    <message>
        <source>%1 正在发言</source>
        <translation>%1 holds the floor</translation>
    </message>
    <message>
        <source>%1 正在发言。等他说完，再点“开语音”。</source>
        <translation>%1 holds the floor. Click Mic on again once they have finished.</translation>
    </message>
</context>
<context>
    <name>kestrel::PersonalSettingsDialog</name>
    <message>
        <source>%1（未连接）</source>
        <translation>%1 (not connected)</translation>
    </message>
    <message>
        <source>晴空蓝</source>
        <translation>Sky blue</translation>
    </message>
    <message>
        <source>青竹绿</source>
        <translation>Bamboo green</translation>
    </message>
    <message>
        <source>暖阳橙</source>
        <translation>Sunny orange</translation>
    </message>
    <message>
        <source>透明窗体界面</source>
        <translation>Translucent window</translation>
    </message>
    <message>
        <source>低延迟语音（20 毫秒一段）</source>
        <translation>Low-latency voice (20 ms blocks)</translation>
    </message>
    <message>
        <source>个人设置</source>
        <translation>Personal settings</translation>
    </message>
    <message>
        <source>默认麦克风</source>
        <translation>Default microphone</translation>
    </message>
    <message>
        <source>默认扬声器</source>
        <translation>Default speaker</translation>
    </message>
    <message>
        <source>默认摄像头</source>
        <translation>Default camera</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>界面风格</source>
        <translation>Skin</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>麦克风</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>扬声器</source>
        <translation>Speaker</translation>
    </message>
    <message>
        <source>摄像头</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>无法保存设置：%1</source>
        <translation>Could not save the settings: %1</translation>
    </message>
    <message>
        <source>界面语言将在程序下次启动时更改。</source>
        <translation>The new language takes effect the next time the program starts.</translation>
    </message>
    <message>
        <source>自动打开收到的文件</source>
        <translation>Open received files automatically</translation>
    </message>
    <message>
        <source>网页和 Flash 文件（htm、html、swf）从不自动打开，需在聊天区点击打开。</source>
        <translation>Web pages and Flash files (htm, html, swf) never open by themselves: click them in the chat.</translation>
    </message>
</context>
<context>
    <name>kestrel::RegistrationDialog</name>
    <message>
        <source>男</source>
        <translation>Male</translation>
    </message>
    <message>
        <source>女</source>
        <translation>Female</translation>
    </message>
    <message>
        <source>修改资料</source>
        <translation>Edit profile</translation>
    </message>
    <message>
        <source>新用户注册</source>
        <translation>Register</translation>
    </message>
    <message>
        <source>不修改请留空</source>
        <translation>Leave empty to keep</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>重复密码</source>
        <translation>Repeat password</translation>
    </message>
    <message>
        <source>年龄</source>
        <translation>Age</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Organisation</translation>
    </message>
    <message>
        <source>职务</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>信箱</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>性别</source>
        <translation>Sex</translation>
    </message>
    <message>
        <source>头像</source>
        <translation>Picture</translation>
    </message>
</context>
<context>
    <name>kestrel::RoomListDialog</name>
    <message>
        <source>选择房间</source>
        <translation>Choose a room</translation>
    </message>
    <message>
        <source>房间密码</source>
        <translation>Room password</translation>
    </message>
    <message>
        <source>进入房间</source>
        <translation>Enter the room</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1(%2人在线)</source>
        <translation>%1 (%2 online)</translation>
    </message>
</context>
<context>
    <name>kestrel::RoomSettingsDialog</name>
    <message>
        <source>房间设设置</source>
        <translation>Room settings</translation>
    </message>
    <message>
        <source>   说明：房间名称为空时不更改现有的房间名称，密码为n时不需要密码就可进入此房间。限在线人数为0时不更改现有的在线人数设置。</source>
        <translation>   An empty room name keeps the current name. The password n lets everybody in without a password. A user limit of 0 keeps the current limit.</translation>
    </message>
    <message>
        <source>房间新名称</source>
        <translation>New room name</translation>
    </message>
    <message>
        <source>房间新密码</source>
        <translation>New room password</translation>
    </message>
    <message>
        <source>重复密码</source>
        <translation>Repeat password</translation>
    </message>
    <message>
        <source>限在线人数</source>
        <translation>User limit</translation>
    </message>
</context>
<context>
    <name>kestrel::RoomView</name>
    <message>
        <source>Enter 换行，Ctrl+Enter 发送</source>
        <translation>Enter starts a new line; Ctrl+Enter sends</translation>
    </message>
</context>
<context>
    <name>kestrel::ScreenCaptureDialog</name>
    <message>
        <source>屏幕截图</source>
        <translation>Screenshot</translation>
    </message>
    <message>
        <source>按住鼠标左键拖出要截取的区域，松开即完成；按 Esc 取消</source>
        <translation>Hold the left mouse button and drag over the area to capture, then release; Esc cancels</translation>
    </message>
</context>
<context>
    <name>kestrel::UpdatePictureDialog</name>
    <message>
        <source>BMP图片 (*.bmp)</source>
        <translation>BMP pictures (*.bmp)</translation>
    </message>
    <message>
        <source>屏幕截图</source>
        <translation>Screenshot</translation>
    </message>
    <message>
        <source>确定更新图片</source>
        <translation>Update the picture</translation>
    </message>
    <message>
        <source>取 消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>更新图片(屏幕截图)</source>
        <translation>Update picture (screenshot)</translation>
    </message>
    <message>
        <source>无法截取屏幕：这个桌面既不允许程序直接截屏，也没有提供截图服务（xdg-desktop-portal 的 Screenshot 门户）。请改用“更新图片”选择一个 BMP 文件。</source>
        <translation>The screen cannot be captured: this desktop neither lets programs grab the screen nor offers a screenshot service (the Screenshot portal of xdg-desktop-portal). Use “Update picture” to choose a BMP file instead.</translation>
    </message>
</context>
<context>
    <name>kestrel::WhiteboardWindow</name>
    <message>
        <source> 写字</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>画圆</source>
        <translation>Circle</translation>
    </message>
    <message>
        <source>画方</source>
        <translation>Rectangle</translation>
    </message>
    <message>
        <source>画线</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>白板</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>更新图片</source>
        <translation>Update picture</translation>
    </message>
    <message>
        <source>更新图片(屏幕截图)</source>
        <translation>Update picture (screenshot)</translation>
    </message>
    <message>
        <source>操作白板</source>
        <translation>Take the whiteboard</translation>
    </message>
    <message>
        <source>取消白板</source>
        <translation>Give up the whiteboard</translation>
    </message>
    <message>
        <source>发送白板信息</source>
        <translation>Send the whiteboard</translation>
    </message>
    <message>
        <source>最小化白板</source>
        <translation>Minimise the whiteboard</translation>
    </message>
    <message>
        <source>关闭白板</source>
        <translation>Close the whiteboard</translation>
    </message>
    <message>
        <source>白板操作</source>
        <translation>Plain whiteboard</translation>
    </message>
    <message>
        <source>中国象棋</source>
        <translation>Chinese chess</translation>
    </message>
    <message>
        <source>中国象棋开局</source>
        <translation>Chess opening</translation>
    </message>
</context>
</TS>
