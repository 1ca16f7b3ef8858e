// Draws the built-in skins into public/skins/: sheets, avatars, manifests. Run: node tools/draw-skins.mjs
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { Grid, Image, encodeGif, encodePng, hex } from './pixels.mjs'

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'skins')
const OUTLINE = hex('#2b2233')
const WHITE = hex('#ffffff')
const INK = hex('#1d1a24')
const BLUSH = hex('#ff9fb2')
const DUST = hex('#d9cbb0')

const wave = (f, n, phase = 0) => Math.sin(((f + phase) / n) * Math.PI * 2)

function write(id, file, bytes) {
  const path = join(ROOT, id, file)
  mkdirSync(dirname(path), { recursive: true })
  writeFileSync(path, bytes)
}

function sheet(frames, fw, fh, block) {
  const img = new Image(fw * frames.length, fh)
  frames.forEach((g, i) => img.blit(g, i * fw, 0, block))
  return img
}

function frameOf(img, index, fw, fh, scale = 1) {
  const out = new Image(fw * scale, fh * scale)
  out.paste(img, index * fw, 0, fw, fh, 0, 0, scale)
  return out
}

// ---- the four small dinosaurs (24 × 24, one pixel per block) ----

/** pose: bob (y shift), legs [back, front] lift, lean, blink, dust, hurt */
function smallDino(look, pose) {
  const g = new Grid(24, 24)
  const { body, belly, accent } = look
  const lean = pose.lean ?? 0
  // tail, body, neck and head
  g.ellipse(4, 13, 3, 2, body)
  g.ellipse(2, 11 + (pose.tailUp ?? 0), 2, 1, body)
  g.ellipse(10, 14, 6, 5, body)
  g.ellipse(12, 16, 3, 3, belly)
  g.rect(13 + lean, 9, 4, 5, body)
  g.ellipse(16 + lean, 7, 5, 4, body)
  g.ellipse(19 + lean, 8, 3, 2, body)
  // feature of each character
  if (look.feature === 'sprout') {
    g.set(15 + lean, 2, accent)
    g.set(16 + lean, 1, accent)
    g.set(17 + lean, 1, accent)
    g.set(14 + lean, 1, accent)
  } else if (look.feature === 'spikes') {
    for (const x of [5, 8, 11]) g.spike(x, 9, 2, accent)
    g.spike(14 + lean, 3, 2, accent)
  } else if (look.feature === 'horn') {
    g.set(20 + lean, 5, accent)
    g.set(20 + lean, 4, accent)
    g.set(21 + lean, 3, accent)
    g.set(14 + lean, 3, accent)
  } else if (look.feature === 'spots') {
    for (const [x, y] of [[7, 12], [9, 11], [6, 15], [15 + lean, 5], [3, 12]]) g.set(x, y, accent)
  }
  // legs: back and front, lifted by their pose
  const [back, front] = pose.legs ?? [0, 0]
  g.rect(7 - back, 18 - Math.max(back, 0), 2, 4, body)
  g.rect(12 + front, 18 - Math.max(front, 0), 2, 4, body)
  // arm
  g.rect(15 + lean, 14 + (pose.arm ?? 0), 2, 1, body)
  // face
  if (pose.hurt) {
    g.set(17 + lean, 5, INK)
    g.set(18 + lean, 6, INK)
    g.set(18 + lean, 5, INK)
    g.set(17 + lean, 6, INK)
  } else if (pose.blink) {
    g.set(17 + lean, 6, INK)
    g.set(18 + lean, 6, INK)
  } else {
    g.set(18 + lean, 5, INK)
    g.set(18 + lean, 6, INK)
    g.set(17 + lean, 5, WHITE)
  }
  g.set(17 + lean, 9, BLUSH)
  g.set(20 + lean, 9, INK)
  g.set(21 + lean, 9, INK)
  g.outline(OUTLINE)
  const out = g.shifted(0, pose.bob ?? 0)
  if (pose.dust) {
    out.rect(0, 21, 2, 1, DUST)
    out.rect(1, 20, 1, 1, DUST)
    out.rect(3, 22, 1, 1, DUST)
  }
  return out
}

function smallDinoFrames(look) {
  const frames = []
  // 0-3 idle: breathe and blink
  frames.push(smallDino(look, { bob: 0 }))
  frames.push(smallDino(look, { bob: 0, tailUp: -1 }))
  frames.push(smallDino(look, { bob: 1 }))
  frames.push(smallDino(look, { bob: 1, blink: true }))
  // 4 crouch
  frames.push(smallDino(look, { bob: 2, blink: true, legs: [-1, -1] }))
  // 5-13 moving: alternate legs every frame so both 5-10 and 6-13 loop
  for (let f = 5; f <= 13; f++) {
    const odd = f % 2 === 1
    frames.push(smallDino(look, { legs: odd ? [1, -1] : [-1, 1], bob: odd ? 0 : -1, tailUp: odd ? 0 : -1, arm: odd ? 0 : -1 }))
  }
  // 14-16 hurt
  for (let f = 14; f <= 16; f++) frames.push(smallDino(look, { hurt: true, bob: f === 15 ? -1 : 0 }))
  // 17-22 sprint: leaning forward, dust behind
  for (let f = 17; f <= 22; f++) {
    const odd = f % 2 === 1
    frames.push(smallDino(look, { lean: 1, legs: odd ? [2, -1] : [-1, 2], bob: odd ? -1 : 0, dust: odd, tailUp: 1, arm: -1 }))
  }
  // 23 happy hop
  frames.push(smallDino(look, { bob: -2, legs: [1, 1], tailUp: -1 }))
  return frames
}

// ---- dinosaur: a plated grazer, 32 × 32 blocks of 4 ----

function plated(pose) {
  const g = new Grid(32, 32)
  const body = hex('#8c6bd6')
  const belly = hex('#e6d7ff')
  const plate = hex('#ffc94d')
  const plate2 = hex('#ff8f4d')
  const y = pose.bob ?? 0
  for (const [i, x] of [9, 13, 17, 21].entries()) g.spike(x, 13 + y - (i === 1 || i === 2 ? 1 : 0), 5 - (i === 0 || i === 3 ? 1 : 0), i % 2 ? plate2 : plate)
  g.ellipse(3, 18 + y, 4, 2, body)
  g.ellipse(15, 18 + y, 10, 6, body)
  g.ellipse(16, 21 + y, 7, 3, belly)
  g.ellipse(26, 19 + y + (pose.nod ?? 0), 4, 3, body)
  for (const x of [0, 2]) g.spike(x, 15 + y, 2, plate)
  const [a, b] = pose.legs ?? [0, 0]
  g.rect(8 - a, 23 + y, 3, 6 - Math.max(a, 0) - y, body)
  g.rect(12 + a, 23 + y, 3, 6 - Math.max(-a, 0) - y, body)
  g.rect(18 - b, 23 + y, 3, 6 - Math.max(b, 0) - y, body)
  g.rect(22 + b, 23 + y, 3, 6 - Math.max(-b, 0) - y, body)
  const ey = 18 + y + (pose.nod ?? 0)
  if (pose.blink) g.rect(27, ey, 2, 1, INK)
  else {
    g.rect(27, ey - 1, 2, 2, INK)
    g.set(27, ey - 1, WHITE)
  }
  g.set(26, ey + 2, BLUSH)
  g.set(29, ey + 2, INK)
  g.outline(OUTLINE)
  return g
}

// ---- line: a bold-outlined bean person, 39 × 46 blocks of 4 ----

function bean(pose) {
  const g = new Grid(39, 46)
  const fill = hex('#fbf7ee')
  const scarf = hex('#3c8dde')
  const y = pose.bob ?? 0
  const lean = pose.lean ?? 0
  const hipX = 19
  const hipY = 33 + y
  const legSwing = pose.legs ?? 0
  // legs as thick strokes
  g.line(hipX - 3, hipY, hipX - 3 - legSwing * 4, 42 - Math.max(0, legSwing) * 2, INK, 3)
  g.line(hipX + 3, hipY, hipX + 3 + legSwing * 4, 42 - Math.max(0, -legSwing) * 2, INK, 3)
  const body = new Grid(39, 46)
  body.ellipse(19 + lean, 21 + y, 11, 13, fill)
  body.outline(INK).outline(INK)
  for (let i = 0; i < body.p.length; i++) if (body.p[i]) g.p[i] = body.p[i]
  // arms
  const arm = pose.arms ?? 0
  g.line(8 + lean, 24 + y, 4 + lean, 30 + y - arm * 3, INK, 2)
  if (pose.wave !== undefined) g.line(30 + lean, 22 + y, 35 + lean, 14 + y - pose.wave * 2, INK, 2)
  else g.line(30 + lean, 24 + y, 34 + lean, 30 + y + arm * 3, INK, 2)
  // scarf
  g.rect(9 + lean, 27 + y, 21, 3, scarf)
  g.rect(24 + lean - (pose.scarf ?? 0), 30 + y, 3, 4, scarf)
  // face
  const fx = 22 + lean
  const fy = 17 + y
  if (pose.blink) {
    g.rect(fx - 5, fy + 1, 3, 1, INK)
    g.rect(fx + 2, fy + 1, 3, 1, INK)
  } else {
    g.rect(fx - 4, fy - 1, 2, 3, INK)
    g.rect(fx + 3, fy - 1, 2, 3, INK)
  }
  g.rect(fx - 7, fy + 3, 2, 1, BLUSH)
  g.rect(fx + 6, fy + 3, 2, 1, BLUSH)
  g.rect(fx - 1, fy + 4, 3, 1, INK)
  g.set(fx - 2, fy + 3, INK)
  g.set(fx + 2, fy + 3, INK)
  if (pose.sweat) g.rect(33, 8 + y, 2, 3, hex('#8fd3ff'))
  return g
}

// ---- glube: a one-eyed jelly monster ----

function jelly(w, h, pose) {
  const g = new Grid(w, h)
  const body = hex('#5fd18b')
  const shade = hex('#3fa96a')
  const hornC = hex('#ffe17a')
  const sx = pose.squash ?? 0
  const cx = Math.floor(w / 2) + (pose.dx ?? 0)
  const rx = 15 + sx
  const ry = 10 - sx
  const cy = h - 2 - ry - (pose.lift ?? 0)
  g.spike(cx - 7, cy - ry + 1, 3, hornC)
  g.spike(cx + 7, cy - ry + 1, 3, hornC)
  g.ellipse(cx, cy, rx, ry, body)
  g.ellipse(cx, cy + ry - 2, rx - 3, 2, shade)
  // feet blobs
  if (!pose.lift) {
    g.ellipse(cx - 8, h - 2, 3, 1, shade)
    g.ellipse(cx + 8, h - 2, 3, 1, shade)
  }
  // the eye
  const ey = cy - 2
  if (pose.blink) g.rect(cx - 4, ey, 9, 1, INK)
  else {
    g.ellipse(cx + (pose.look ?? 0), ey, 4, 4, WHITE)
    g.ellipse(cx + 1 + (pose.look ?? 0), ey, 2, 2, INK)
    g.set(cx + (pose.look ?? 0), ey - 1, WHITE)
  }
  g.rect(cx - 3, cy + 4, 7, 1, INK)
  g.set(cx - 4, cy + 3, INK)
  g.set(cx + 4, cy + 3, INK)
  g.set(cx - 9, cy + 2, BLUSH)
  g.set(cx + 9, cy + 2, BLUSH)
  g.outline(OUTLINE)
  if (pose.speed) for (const [yy, len] of [[cy - 4, 6], [cy + 1, 9], [cy + 5, 5]]) g.rect(1, yy, len, 1, hex('#bfeed0'))
  return g
}

// ---- boy: cap, backpack and striped shirt, 32 × 49 blocks of 2 ----

function kid(pose) {
  const g = new Grid(32, 49)
  const skin = hex('#ffd2a8')
  const cap = hex('#f0643c')
  const shirt = hex('#3cb4e6')
  const stripe = hex('#ffffff')
  const shorts = hex('#3d4f8a')
  const shoe = hex('#40303a')
  const pack = hex('#f2b23c')
  const y = pose.bob ?? 0
  const swing = pose.legs ?? 0
  // legs
  g.line(14, 36 + y, 14 - swing * 3, 44, skin, 3)
  g.line(19, 36 + y, 19 + swing * 3, 44, skin, 3)
  g.rect(13 - swing * 3, 44, 5, 2, shoe)
  g.rect(18 + swing * 3, 44, 5, 2, shoe)
  // backpack, body, stripes, shorts
  g.rect(7, 24 + y, 5, 10, pack)
  g.rect(11, 22 + y, 11, 12, shirt)
  for (const sy of [25, 29]) g.rect(11, sy + y, 11, 1, stripe)
  g.rect(11, 33 + y, 11, 4, shorts)
  // arms
  const arm = pose.arms ?? 0
  if (pose.wave !== undefined) g.line(22, 24 + y, 26, 16 + y - pose.wave, skin, 2)
  else g.line(22, 24 + y, 23 + arm * 2, 32 + y, skin, 2)
  g.line(12, 24 + y, 11 - arm * 2, 32 + y, skin, 2)
  // head and cap
  g.ellipse(16, 15 + y, 8, 8, skin)
  g.ellipse(15, 9 + y, 8, 4, cap)
  g.rect(16, 10 + y, 10, 2, cap)
  g.rect(8, 12 + y, 2, 5, hex('#6b3f22'))
  // face
  if (pose.blink) {
    g.rect(18, 16 + y, 2, 1, INK)
    g.rect(22, 16 + y, 2, 1, INK)
  } else {
    g.rect(18, 15 + y, 2, 2, INK)
    g.rect(22, 15 + y, 2, 2, INK)
  }
  g.rect(17, 19 + y, 2, 1, BLUSH)
  g.rect(23, 19 + y, 1, 1, BLUSH)
  g.rect(20, 20 + y, 2, 1, INK)
  g.outline(OUTLINE)
  return g
}

// ---- skins ----

const DINO_LOOKS = {
  vita: { body: hex('#62c46e'), belly: hex('#f3f0c4'), accent: hex('#2f8f3d'), feature: 'sprout' },
  doux: { body: hex('#5aa7e8'), belly: hex('#dff1ff'), accent: hex('#ffffff'), feature: 'spikes' },
  mort: { body: hex('#e2574c'), belly: hex('#ffd9b8'), accent: hex('#fff0c8'), feature: 'horn' },
  tard: { body: hex('#f2c94c'), belly: hex('#fff6d6'), accent: hex('#b5702d'), feature: 'spots' },
}

const SMALL_ANIMS = { idle: [0, 4, 6], walk: [5, 6, 6], run: [6, 8, 16], sprint: [17, 6, 16] }

function manifest(id, name, description, size, animations, extra = {}) {
  return {
    id,
    name,
    version: '1.0.0',
    author: 'Orvika',
    description,
    style: 'pixel',
    format: 'sprite',
    size,
    ...extra,
    animations,
  }
}

function spriteAnims(file, fw, fh, columns, table) {
  return Object.fromEntries(
    Object.entries(table).map(([key, [startFrame, frameCount, fps, f]]) => [
      key,
      { file: f ?? file, loop: true, sprite: { frameWidth: fw, frameHeight: fh, frameCount, columns, fps, startFrame } },
    ]),
  )
}

function writeJson(id, value) {
  write(id, 'skin.json', JSON.stringify(value, null, 2) + '\n')
}

for (const [id, look] of Object.entries(DINO_LOOKS)) {
  const name = id[0].toUpperCase() + id.slice(1)
  const img = sheet(smallDinoFrames(look), 24, 24, 1)
  write(id, 'skin.png', encodePng(img))
  write(id, 'pet.png', encodePng(frameOf(img, 0, 24, 24, 4)))
  writeJson(
    id,
    manifest(id, name, `像素风小恐龙 ${name}`, { width: 48, height: 48 }, spriteAnims('skin.png', 24, 24, 24, SMALL_ANIMS), {
      license: 'CC0',
    }),
  )
  if (id === 'vita') {
    for (const [state, [start, count, fps]] of Object.entries(SMALL_ANIMS)) {
      const frames = Array.from({ length: count }, (_, i) => frameOf(img, start + i, 24, 24, 4))
      write(id, `${state}.gif`, encodeGif(frames, 1000 / fps))
    }
  }
}

{
  const frames = [
    plated({ bob: 0 }),
    plated({ bob: 1, blink: true, nod: 1 }),
    plated({ legs: [1, -1] }),
    plated({ legs: [-1, 1], bob: -1 }),
    plated({ bob: -2, nod: -1 }),
  ]
  const img = sheet(frames, 128, 128, 4)
  write('dinosaur', 'skin.png', encodePng(img))
  write('dinosaur', 'pet.png', encodePng(frameOf(img, 0, 128, 128)))
  writeJson(
    'dinosaur',
    manifest('dinosaur', 'Dinosaur', '像素风小恐龙 Dinosaur', { width: 64, height: 64 },
      spriteAnims('skin.png', 128, 128, 5, { idle: [0, 2, 6], walk: [2, 2, 4], run: [2, 2, 8], sprint: [2, 2, 16] })),
  )
}

{
  const frames = []
  for (let f = 0; f < 4; f++) frames.push(bean({ bob: f >= 2 ? 1 : 0, blink: f === 3 }))
  for (let f = 0; f < 8; f++) frames.push(bean({ legs: wave(f, 8), arms: wave(f, 8), bob: f % 4 === 1 ? -1 : 0, scarf: f % 2 }))
  for (let f = 0; f < 8; f++)
    frames.push(bean({ legs: 1.4 * wave(f, 8), arms: 1.5 * wave(f, 8), bob: f % 2 ? -1 : 0, lean: 1, scarf: 2 + (f % 2), sweat: f % 4 < 2 }))
  for (let f = 0; f < 8; f++) frames.push(bean({ wave: f % 2 ? 1 : -1, bob: f % 4 === 0 ? -1 : 0 }))
  const img = new Image(156 * 28, 185)
  frames.forEach((g, i) => img.blit(g, i * 156, 0, 4))
  write('line', 'skin.png', encodePng(img))
  write('line', 'pet.png', encodePng(frameOf(img, 0, 156, 185)))
  write('line', 'LICENSE.txt', 'Line skin artwork: CC0 1.0 Universal, dedicated to the public domain by its authors.\n')
  writeJson(
    'line',
    manifest('line', 'Line', 'Line 角色皮肤', { width: 39, height: 46 },
      spriteAnims('skin.png', 156, 185, 28, { idle: [0, 4, 6], walk: [4, 8, 6], run: [12, 8, 10], sprint: [12, 8, 24] })),
  )
}

{
  const idle = []
  const squash = [0, 1, 2, 1, 0, -1]
  for (let f = 0; f < 6; f++) idle.push(jelly(44, 31, { squash: squash[f], blink: f === 4, look: f < 3 ? 0 : 1 }))
  const walk = []
  const run = []
  const hop = [0, 2, 4, 5, 4, 2, 0, 0]
  for (let f = 0; f < 8; f++) {
    walk.push(jelly(65, 32, { dx: f - 4, lift: Math.round(hop[f] / 2), squash: hop[f] === 0 ? 1 : -1 }))
    run.push(jelly(65, 32, { dx: 4, lift: hop[f], squash: hop[f] === 0 ? 2 : -2, speed: f % 2 === 0, look: 2 }))
  }
  const idleImg = sheet(idle, 44, 31, 1)
  write('glube', 'idle.png', encodePng(idleImg))
  write('glube', 'walk.png', encodePng(sheet(walk, 65, 32, 1)))
  write('glube', 'run.png', encodePng(sheet(run, 65, 32, 1)))
  write('glube', 'pet.png', encodePng(frameOf(idleImg, 0, 44, 31, 2)))
  const idleAnim = spriteAnims('idle.png', 44, 31, 6, { idle: [0, 6, 6] })
  const moving = spriteAnims('', 65, 32, 8, { walk: [0, 8, 6, 'walk.png'], run: [0, 8, 12, 'run.png'], sprint: [0, 8, 24, 'run.png'] })
  writeJson('glube', manifest('glube', 'Glube', '像素风小怪兽 Glube', { width: 65, height: 38 }, { ...idleAnim, ...moving }))
}

{
  const frames = []
  for (let f = 0; f < 10; f++) frames.push(kid({ bob: f >= 3 && f < 8 ? 1 : 0, blink: f === 8 }))
  for (let f = 0; f < 10; f++) frames.push(kid({ wave: f % 2 ? 2 : -2, bob: 0 }))
  for (let f = 0; f < 10; f++) frames.push(kid({ legs: wave(f, 10), arms: wave(f, 10), bob: f % 5 === 2 ? -1 : 0 }))
  for (let f = 0; f < 10; f++) frames.push(kid({ bob: -Math.round(3 * Math.abs(wave(f, 20))), arms: -1, blink: f === 5 }))
  const img = sheet(frames, 64, 98, 2)
  write('boy', 'skin.png', encodePng(img))
  write('boy', 'pet.png', encodePng(frameOf(img, 0, 64, 98)))
  writeJson(
    'boy',
    manifest('boy', 'Boy', 'Boy 角色皮肤', { width: 40, height: 61 },
      spriteAnims('skin.png', 64, 98, 40, { idle: [0, 10, 6], walk: [20, 10, 3], run: [20, 10, 10], sprint: [20, 10, 24] })),
  )
}

write('.', 'order.json', JSON.stringify(['vita', 'dinosaur', 'doux', 'mort', 'tard', 'line', 'glube', 'boy']) + '\n')

write(
  'vita',
  'README.md',
  `# 角色皮肤制作指南

本文件夹就是一个完整的皮肤示例，可以照着它做自己的角色。

## 文件夹结构

\`\`\`
my-skin/
├── skin.json      # 皮肤描述（必需）
├── pet.png        # 头像，也可以是 pet.gif（必需）
└── skin.png       # 精灵图：一张图放全部动作
\`\`\`

也可以每个状态一张图，例如 \`idle.png\`、\`walk.png\`、\`run.png\`，在 \`skin.json\` 里分别写各自的 \`file\`。

## 头像

- 建议 96 × 96 像素，透明背景的 PNG。
- 像素风角色放大时请用最近邻缩放（nearest-neighbour），这样边缘保持清晰。

## skin.json 示例（Vita）

\`\`\`json
${JSON.stringify(JSON.parse(readFileSync(join(ROOT, 'vita', 'skin.json'), 'utf8')), null, 2)}
\`\`\`

## 字段说明

必填：

- \`name\`：角色名称
- \`author\`：作者
- \`format\`：固定为 \`"sprite"\`
- \`size\`：宠物显示大小，\`width\` 和 \`height\`（像素）
- \`animations\`：各状态的动画，至少要有 \`idle\`

可选：

- \`source\`：作者主页或作品链接
- \`license\`：授权协议，例如 \`"CC0"\`

每个动画的 \`sprite\` 有六个字段：

| 字段 | 含义 |
|---|---|
| \`frameWidth\` | 单帧宽度（像素） |
| \`frameHeight\` | 单帧高度（像素） |
| \`frameCount\` | 这个动画有几帧 |
| \`columns\` | 精灵图每行有几帧 |
| \`fps\` | 每秒播放几帧 |
| \`startFrame\` | 从第几帧开始（从 0 数起） |

## 四个运动状态

| 状态 | 何时出现 | 建议帧率 |
|---|---|---|
| \`idle\` | AI 工具未使用 | 4-6 |
| \`walk\` | 轻度使用 | 6-8 |
| \`run\` | 中度使用 | 8-12 |
| \`sprint\` | 高强度使用 | 12-16 |

## 缺少某个状态时

先按 \`fallback\` 表依次查找（例如 \`{"sprint": "run", "run": "walk"}\`），表里绕回已经查过的状态时就停下；
仍然没有找到时使用 \`idle\` 动画。

## 两种排版

- **单张精灵图**：所有帧从左到右、从上到下排在一张 \`skin.png\` 里，各状态用 \`startFrame\` 和 \`frameCount\` 选出自己的帧。
- **每个状态一张图**：每个状态的 \`file\` 指向自己的图片，\`startFrame\` 一般为 0。

## 导入

1. 准备好皮肤文件夹（包含 \`skin.json\` 和 \`pet.png\`）。
2. 打开控制面板的角色（皮肤）页。
3. 选择“导入文件夹”。
4. 选中你的文件夹，校验通过后即完成导入。
`,
)
