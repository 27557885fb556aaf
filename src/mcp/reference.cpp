#include <fmt/format.h>

#include <string_view>

#include "mcp/tools.h"

namespace velistra::mcp {

namespace {

// The script-language reference for agents. Each {name} line tells of the
// platform (its dialogs, text recognition, the file policy's folders) and is
// filled in for the one it runs on; the rest is the same on both.
constexpr std::string_view kDocument = R"ref(# SCR スクリプトコマンドリファレンス

## 基本コマンド
WAIT <ms>                  # 指定ミリ秒待機 (例: WAIT 500)
KEY <key>                  # キーを押して離す (例: KEY ENTER)
KEY_DOWN <key>             # キーを押したままにする
KEY_UP <key>               # キーを離す
TYPE <text>                # テキストをそのまま入力（日本語・スペース可）
CLICK <button>             # マウスクリック: left / right / middle
CLICK DOUBLE <button>      # ダブルクリック
MOUSE_MOVE <x> <y>         # マウスを絶対座標に移動
MOUSE_DOWN <button>        # マウスボタン押下
MOUSE_UP <button>          # マウスボタン離す
SCROLL <dir> <amount>      # スクロール: UP/DOWN/LEFT/RIGHT (例: SCROLL DOWN 3)

## 変数・演算
SET <var> <value>          # 変数に数値をセット (例: SET count 0)
ADD <var> <value>          # 変数に加算
SUB <var> <value>          # 変数から減算
MUL <var> <value>          # 変数に乗算
DIV <var> <value>          # 変数を除算

## 条件分岐
IF <var> <op> <value>      # op: > < == != >= <=
  <コマンド>
ELSE
  <コマンド>
ENDIF

## ループ
LOOP <count>               # count回繰り返す（0=無限ループ）
  <コマンド>
END

## クリップボード
CLIP_SET <text>            # クリップボードに文字列をセット
CLIP_GET <var>             # クリップボードの内容を文字列変数に格納
TYPE_VAR <var>             # 文字列変数の内容をキーボード入力

## ウィンドウ操作（タイトル部分一致）
WIN_FOCUS <title>          # ウィンドウをフォーカス・最前面に表示
WIN_MINIMIZE <title>       # ウィンドウを最小化
WIN_MAXIMIZE <title>       # ウィンドウを最大化
WIN_RESTORE <title>        # ウィンドウを元のサイズに戻す
WIN_CLOSE <title>          # ウィンドウを閉じる

## 呼び出し
CALL <script_name>         # 別のSCRスクリプトを呼び出す（再帰深度10まで）
PLAY <macro_name>          # RECマクロを再生する

## コメント
# 行頭に # を付けるとコメントになります

## 使用できるキー名
ENTER, SPACE, TAB, ESC, BACKSPACE, DELETE, INSERT
HOME, END, PGUP, PGDN, UP, DOWN, LEFT, RIGHT
SHIFT, CTRL, ALT, WIN, CAPSLOCK
F1〜F12, A〜Z, 0〜9

## スクリプト例

### 例1: ブラウザでURLを開く
WIN_FOCUS Chrome
WAIT 500
KEY_DOWN CTRL
KEY L
KEY_UP CTRL
WAIT 200
TYPE https://example.com
KEY ENTER

### 例2: 繰り返し処理
SET i 0
LOOP 5
  ADD i 1
  TYPE item_
  TYPE_VAR i
  KEY ENTER
  WAIT 200
END

### 例3: 条件分岐
CLIP_GET clipboard_text
SET flag 1
IF flag == 1
  TYPE 条件が真です
ELSE
  TYPE 条件が偽です
ENDIF

### 例4: ウィンドウ切り替えとテキスト入力
WIN_FOCUS メモ帳
WAIT 300
TYPE こんにちは、世界！
KEY ENTER
WAIT 100
CLIP_SET コピーしたテキスト
KEY_DOWN CTRL
KEY V
KEY_UP CTRL

## ループ制御
BREAK                          # LOOP ブロックから即座に脱出

## デバッグ
PRINT <テキストまたは変数名>   # デバッグコンソールに出力（変数は数値のみ。文字列変数はTYPE_VARで）
RANDOM <変数> <最小値> <最大値>  # 指定範囲の乱数を数値変数に格納 (例: RANDOM n 1 10)

## 画像認識（要: テンプレート画像登録）
FIND_IMAGE <画像名> <x変数> <y変数> [閾値]
  # 画面上でテンプレート画像を探し中心座標を変数に格納。見つからない場合は -1,-1
WAIT_IMAGE <画像名> <x変数> <y変数> [タイムアウトms] [閾値]
  # 画像が見つかるまで待機（デフォルトタイムアウト: 5000ms）
MOUSE_MOVE_VAR <x変数> <y変数>
  # 数値変数に格納された座標へマウスを移動（FIND_IMAGEと組み合わせて使用）

## HTTP
HTTP_GET <URL> <結果変数>     # GET リクエストを送りレスポンスを文字列変数に格納
HTTP_POST <URL> <ボディ変数> <結果変数>
  # POST リクエストを送りレスポンスを文字列変数に格納（Content-Type: application/json）

## 色操作
WAIT_COLOR <x> <y> <r> <g> <b> [タイムアウトms]
  # 指定座標のピクセルが期待RGBになるまで待機（デフォルト5000ms）
GET_COLOR <r変数> <g変数> <b変数> <x> <y>
{get_color}

## エラーハンドリング
TRY
  <コマンド>
CATCH [$変数名]                # $変数名 を指定するとエラーメッセージを文字列変数に格納
  <エラー時のコマンド>
ENDTRY
ERROR <メッセージ>             # 明示的にエラーを投げる（TRYブロック外ではスクリプト停止）

## OCR（文字認識）
OCR <result_var>              # 全画面のテキストを認識して文字列変数に格納
{ocr_region}

## 通知・ファイル
{notify}
READ_FILE <パス> <変数>       # ファイルをテキストとして読み込み文字列変数に格納
WRITE_FILE <パス> <変数>      # 文字列変数の内容をファイルに書き込み
PROMPT <メッセージ> <変数>    # 入力ダイアログを表示しユーザー入力を文字列変数に格納（ブロッキング）

## ウィンドウ待機
WIN_WAIT <タイトル> [タイムアウトms]  # 指定タイトルを含むウィンドウが現れるまで待機（デフォルト10000ms、部分一致）

## 文字列操作
STR_LEN <文字列変数> <数値変数>               # 文字列の長さを数値変数に格納
STR_CONTAINS <文字列変数> <検索文字列> <数値変数>  # 含む場合1、含まない場合0を数値変数に格納
STR_REPLACE <文字列変数> <検索文字列> <置換文字列>  # 文字列変数内の文字列を置換（変数を上書き）

## 注意事項
- 座標はスクリーン絶対座標（ピクセル）
- TYPE コマンドのテキストは行末まで全て（引用符不要）
- LOOP内の字下げは任意（読みやすさのため推奨）
- 数値変数とクリップボード変数(文字列)は別々に管理される
{ocr_note}
- READ_FILE / WRITE_FILE のパスはバックスラッシュでなくスラッシュを使うか引用符不要（行末まで）
{file_note}
- TRY/CATCH は FIND_IMAGE、HTTP_GET、READ_FILE の失敗を安全に処理するために使う
{screen_note}

## 画像認識の典型パターン
```
# ボタンを画像で探してクリック
FIND_IMAGE ok_button bx by
IF bx > 0
  MOUSE_MOVE_VAR bx by
  CLICK left
ELSE
  ERROR ボタンが見つかりませんでした
ENDIF

# 見つかるまで待機してからクリック
WAIT_IMAGE ok_button bx by 10000
IF bx > 0
  MOUSE_MOVE_VAR bx by
  CLICK left
ENDIF
```
)ref";

struct PlatformLines {
  std::string_view get_color, ocr_region, notify, ocr_note, file_note, screen_note;
};

#ifdef _WIN32
constexpr PlatformLines kLines{
    R"(  # 指定座標のピクセル色を取得して数値変数に格納（Windowsのみ）)",
    R"(OCR <result_var> <x> <y> <w> <h>  # 指定矩形のみ認識（この版では使用不可）)",
    R"(NOTIFY <テキスト>             # Windows 通知ダイアログを非ブロッキングで表示)",
    R"(- OCR（文字認識）はこの版では使用できない（実行するとエラー「この環境では文字認識を利用できません」）)",
    R"(- READ_FILE / WRITE_FILE が読み書きできるのはユーザーフォルダ（%USERPROFILE%）、%APPDATA%、%LOCALAPPDATA% の中だけ（velistra のデータフォルダ %APPDATA%\velistra は除く）。相対パスは作業フォルダを基準に解決され、その結果も同じフォルダの中に限る。'..' は使用不可。READ_FILE は 10MB までの通常ファイルのみ)",
    R"(- FIND_IMAGE/GET_COLOR/WAIT_COLOR は Windowsのみ対応)"};
#else
constexpr PlatformLines kLines{
    R"(  # 指定座標のピクセル色を取得して数値変数に格納)",
    R"(OCR <result_var> <x> <y> <w> <h>  # 指定矩形のみ認識（Tesseract の言語データ要）)",
    R"(NOTIFY <テキスト>             # 通知ダイアログ（zenity）を非ブロッキングで表示)",
    R"(- OCR は Tesseract を使用。言語データ（日本語/英語: tesseract-ocr-jpn / tesseract-ocr-eng）が必要)",
    R"(- READ_FILE / WRITE_FILE が読み書きできるのはホームフォルダ（$HOME）、$XDG_CONFIG_HOME（既定 ~/.config）、$XDG_DATA_HOME（既定 ~/.local/share）の中だけ（velistra のデータフォルダ $XDG_CONFIG_HOME/velistra は除く）。相対パスは作業フォルダを基準に解決され、その結果も同じフォルダの中に限る。'..' は使用不可。READ_FILE は 10MB までの通常ファイルのみ)",
    R"(- FIND_IMAGE/GET_COLOR/WAIT_COLOR/OCR は Linux（X11）で動作（Wayland のみのデスクトップは非対応）)"};
#endif

}  // namespace

const std::string& scr_reference_text() {
  static const std::string text = fmt::format(
      fmt::runtime(kDocument), fmt::arg("get_color", kLines.get_color), fmt::arg("ocr_region", kLines.ocr_region),
      fmt::arg("notify", kLines.notify), fmt::arg("ocr_note", kLines.ocr_note), fmt::arg("file_note", kLines.file_note),
      fmt::arg("screen_note", kLines.screen_note));
  return text;
}

}  // namespace velistra::mcp
