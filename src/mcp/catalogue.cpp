#include "mcp/catalogue.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace velistra::mcp {

namespace {

using nlohmann::json;

struct Prop {
  const char* name;
  const char* type;
  const char* description;
};

json tool(const char* name, const char* description, std::initializer_list<Prop> props = {},
          std::initializer_list<const char*> required = {}) {
  json properties = json::object();
  for (const Prop& p : props) properties[p.name] = json{{"description", p.description}, {"type", p.type}};
  json schema{{"properties", properties}, {"type", "object"}};
  if (required.size() > 0) {
    json list = json::array();
    for (const char* r : required) list.push_back(r);
    schema["required"] = list;
  }
  return json{{"description", description}, {"inputSchema", schema}, {"name", name}};
}

constexpr const char* kMacroNameOrId = "マクロ名またはID";
constexpr const char* kScriptNameOrId = "スクリプト名またはID";

}  // namespace

json build_tools_list() {
  json tools = json::array();
  tools.push_back(tool("list_macros", "保存済みのRECマクロ一覧を返します。名前・ID・ステップ数が確認できます。"));
  tools.push_back(tool("list_scripts", "保存済みのSCRスクリプト一覧を返します。名前・IDが確認できます。"));
  tools.push_back(tool("get_script", "SCRスクリプトの内容を取得します。", {{"name_or_id", "string", kScriptNameOrId}},
                       {"name_or_id"}));
  tools.push_back(
      tool("create_script",
           "新しいSCRスクリプトを作成します。get_scr_referenceでコマンド仕様を確認してから呼び出してください。",
           {{"content", "string", "SCRスクリプトの内容"}, {"name", "string", "スクリプト名"}}, {"name", "content"}));
  tools.push_back(tool("update_script", "既存のSCRスクリプトの内容を更新します。",
                       {{"content", "string", "新しいSCRスクリプトの内容"}, {"name_or_id", "string", kScriptNameOrId}},
                       {"name_or_id", "content"}));
  tools.push_back(
      tool("run_script",
           "SCRスクリプトを実行します。実行は非同期で開始され、すぐに返ります。結果はget_execution_logで確認できます。",
           {{"loop_count", "integer", "繰り返し回数（デフォルト: 1、0=無限）"},
            {"name_or_id", "string", kScriptNameOrId},
            {"speed", "number", "再生速度（デフォルト: 1.0、範囲: 0.1〜10.0）"}},
           {"name_or_id"}));
  tools.push_back(tool("run_macro", "RECマクロを再生します。実行は非同期で開始され、すぐに返ります。",
                       {{"loop_count", "integer", "繰り返し回数（デフォルト: 1）"},
                        {"name_or_id", "string", kMacroNameOrId},
                        {"speed", "number", "再生速度（デフォルト: 1.0）"}},
                       {"name_or_id"}));
  tools.push_back(tool("stop_playback", "実行中のスクリプト・マクロを停止します。"));
  tools.push_back(tool("get_execution_log",
                       "最近の実行履歴を返します。run_script/run_macroの実行結果確認に使用してください。",
                       {{"limit", "integer", "取得件数（デフォルト: 10）"}}));
  tools.push_back(tool("get_scr_reference",
                       "SCRスクリプトのコマンドリファレンスを返します。スクリプトを書く前に必ず確認してください。"));
  tools.push_back(tool("get_status",
                       "アプリの現在の実行状態（アイドル・記録中・再生中・スクリプト実行中）を返します。run_script/"
                       "run_macroを呼ぶ前に確認してください。"));
  tools.push_back(tool("get_macro",
                       "RECマクロの詳細（ステップ一覧・遅延・キー/"
                       "座標）を取得します。macro_to_scriptで変換する前に内容を確認するために使います。",
                       {{"name_or_id", "string", kMacroNameOrId}}, {"name_or_id"}));
  tools.push_back(tool("macro_to_script",
                       "RECマクロをSCRスクリプトテキストに変換して返します。変換結果をcreate_"
                       "scriptで保存するか、update_scriptで既存スクリプトに上書きできます。",
                       {{"name_or_id", "string", kMacroNameOrId}}, {"name_or_id"}));
  tools.push_back(tool("list_images", "FIND_IMAGE/WAIT_IMAGEコマンドで使用できるテンプレート画像の一覧を返します。"));
  tools.push_back(tool("delete_macro", "RECマクロを削除します。この操作は取り消せません。",
                       {{"name_or_id", "string", kMacroNameOrId}}, {"name_or_id"}));
  tools.push_back(tool("delete_script", "SCRスクリプトを削除します。この操作は取り消せません。",
                       {{"name_or_id", "string", kScriptNameOrId}}, {"name_or_id"}));
  tools.push_back(tool("wait_for_completion",
                       "実行中のスクリプト/マクロが完了するまで待機します。run_script/"
                       "run_macroの後に呼んで完了を確認するために使います。",
                       {{"timeout_ms", "integer", "最大待機時間ミリ秒（デフォルト: 30000）"}}));
  tools.push_back(tool("capture_screen",
                       "現在の画面をスクリーンショットしてbase64 "
                       "PNG文字列で返します。現在の画面状態の確認や、FIND_IMAGE用のデバッグに使います。"));
  return tools;
}

}  // namespace velistra::mcp
