// One wrapper per native command (camelCase of its name), generated from the command table
// (src/commands/bridge_table.json) into the build folder.
export * from '@generated/commands';
