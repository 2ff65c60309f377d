#!/usr/bin/env bash
# O relatório (--relatorio) aberto por um navegador de verdade: o Chromium
# do Debian, sem tela, lê a página que o cofrali compilado escreveu de uma
# lista preparada, num diretório temporário, e o teste confere o DOM que ele
# montou (--dump-dom), a imagem que ele desenhou (--screenshot, decodificada
# aqui pixel a pixel) e o juízo do tidy sobre o HTML.
#   bash tests/teste_relatorio.sh EXECUTAVEL CASO   (os casos estão no fim)
# Com COFRALI_IMAGEM_DO_RELATORIO=ARQUIVO.png, o caso Imagem guarda lá a
# imagem conferida (a do README, docs/relatorio.png).
set -euo pipefail
executavel=$1
caso=$2

trabalho=$(mktemp -d)
trap 'rm -rf "$trabalho"' EXIT

falhar() {
  echo "teste_relatorio.sh $caso: $*" >&2
  exit 1
}

command -v chromium >/dev/null || falhar "falta o chromium (scripts/instalar-dependencias testes o instala)"
command -v tidy >/dev/null || falhar "falta o tidy (scripts/instalar-dependencias testes o instala)"

# O cofrali sem entrada padrão e num fuso fixo: a data da página é a da
# modificação do arquivo de dados, na hora local.
cofrali() {
  TZ=UTC "$executavel" "$@" </dev/null
}

# Uma lista que cresce de mês em mês: cada investimento criado pelo menu,
# com a data do arquivo de antes posta no mês anterior, guarda uma versão
# daquele mês. A última data é a da lista de agora.
preparar_lista_do_dia_a_dia() {
  mkdir "$trabalho/dados"
  cd "$trabalho/dados"
  printf '[{"id": 1, "nome": "Tesouro Selic 2029", "valor": 42000}]' > investimentos.json
  local mes=6 linha nome valor
  while IFS='|' read -r nome valor; do
    touch -d "2026-$(printf '%02d' $mes)-01 12:00:00 UTC" investimentos.json
    printf '4\n%s\n%s\n' "$nome" "$valor" | TZ=UTC "$executavel" > /dev/null 2>&1 ||
      falhar "o menu não criou $nome"
    mes=$((mes + 1))
  done <<'LISTA'
CDB Banco Inter 110% do CDI|18500
Ação PETR4|9800
Fundo imobiliário HGLG11|7200
Poupança|3500
Bitcoin|2100
Empréstimo consignado|-6000
Reserva para a viagem|0
LISTA
  touch -d "2027-01-01 00:00:00 UTC" investimentos.json
}

# Nomes que seriam marcas da página, se não fossem escapados: cada script
# que rodasse mudaria o título dela. Curtos, para caber inteiros também no
# gráfico.
preparar_lista_hostil() {
  mkdir "$trabalho/dados"
  cd "$trabalho/dados"
  cat > investimentos.json <<'LISTA'
[{"id": 1, "nome": "<img src=x onerror=document.title=1>", "valor": 300},
 {"id": 2, "nome": "<script>document.title=2</script>", "valor": 200},
 {"id": 3, "nome": "\"aspas\" 'apóstrofo' &amp; <b>negrito</b>", "valor": 100},
 {"id": 4, "nome": "日本株ETF 📈 \u0001", "valor": -50}]
LISTA
  touch -d "2027-01-01 00:00:00 UTC" investimentos.json
}

escrever_relatorio() {
  local saida
  saida=$(cofrali --relatorio relatorio.html) || falhar "o cofrali --relatorio saiu com $?"
  [ "$saida" = "relatório de $1 escrito em 'relatorio.html'" ] || falhar "o cofrali disse: $saida"
}

# O Chromium sem tela, como root sem a caixa de areia dele, com um perfil
# só deste teste; o que ele diz na saída de erros (o D-Bus que não há) só
# aparece se ele falha.
chromium_sem_tela() {
  HOME="$trabalho" timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$trabalho/perfil" --hide-scrollbars "$@" 2> "$trabalho/chromium.log" ||
    { cat "$trabalho/chromium.log" >&2; falhar "o chromium saiu com $?"; }
}

# Cada texto (um por linha na entrada) tem de estar no DOM.
conferir_no_dom() {
  local texto
  while IFS= read -r texto; do
    [[ $dom == *"$texto"* ]] || falhar "o DOM não tem: $texto"
  done
}

case $caso in
  # O total, cada nome e cada porcentagem, no DOM que o navegador montou.
  Dom)
    preparar_lista_do_dia_a_dia
    escrever_relatorio "8 investimentos"
    dom=$(chromium_sem_tela --dump-dom "file://$trabalho/dados/relatorio.html")
    conferir_no_dom <<'TEXTOS'
<html lang="pt-BR">
Total: R$ 77.100
8 investimentos. As porcentagens são da soma dos valores positivos, R$ 83.100. Os negativos (1 investimento, -R$ 6.000) estão à parte.
A lista de investimentos como estava em 01/01/2027 00:00:00.
<td class="nome">Tesouro Selic 2029</td><td class="n">R$ 42.000</td><td class="n">50,5%</td>
<td class="nome">CDB Banco Inter 110% do CDI</td><td class="n">R$ 18.500</td><td class="n">22,3%</td>
<td class="nome">Ação PETR4</td><td class="n">R$ 9.800</td><td class="n">11,8%</td>
<td class="nome">Fundo imobiliário HGLG11</td><td class="n">R$ 7.200</td><td class="n">8,7%</td>
<td class="nome">Poupança</td><td class="n">R$ 3.500</td><td class="n">4,2%</td>
<td class="nome">Bitcoin</td><td class="n">R$ 2.100</td><td class="n">2,5%</td>
<td class="nome">Reserva para a viagem</td><td class="n">R$ 0</td><td class="n">0,0%</td>
<td class="nome">Empréstimo consignado</td><td class="n">-R$ 6.000</td></tr>
<text x="0" y="15">Tesouro Selic 2029</text><text class="parte" x="720" y="15" text-anchor="end">50,5%</text>
<text x="0" y="255">Reserva para a viagem</text><text class="parte" x="720" y="255" text-anchor="end">0,0%</text>
+R$ 35.100 desde 01/06/2026 12:00:00 (R$ 42.000 na versão 1, R$ 77.100 agora), em 8 pontos
<title>versão 6, 01/11/2026 12:00:00: R$ 83.100 (6 investimentos)</title>
<title>agora, 01/01/2027 00:00:00: R$ 77.100 (8 investimentos)</title>
TEXTOS
    ;;

  # A imagem que o navegador desenhou: do tamanho pedido, não em branco, com
  # a maior barra na largura inteira do gráfico (720 pixels), a segunda
  # (18.500 de 42.000) em 317 e a coluna da lista de agora na cor dela.
  Imagem)
    preparar_lista_do_dia_a_dia
    escrever_relatorio "8 investimentos"
    chromium_sem_tela --window-size=800,1560 --screenshot="$trabalho/relatorio.png" \
      "file://$trabalho/dados/relatorio.html" > /dev/null
    python3 - "$trabalho/relatorio.png" <<'PYTHON' || falhar "a imagem não é a esperada"
import struct, sys, zlib

dados = open(sys.argv[1], "rb").read()
assert dados[:8] == b"\x89PNG\r\n\x1a\n", "não é um PNG"
pos, idat, cabecalho = 8, b"", None
while pos < len(dados):
    tamanho, tipo = struct.unpack(">I4s", dados[pos:pos + 8])
    corpo = dados[pos + 8:pos + 8 + tamanho]
    if tipo == b"IHDR":
        cabecalho = struct.unpack(">IIBBBBB", corpo)
    elif tipo == b"IDAT":
        idat += corpo
    pos += 12 + tamanho
largura, altura, bits, cor, _, _, entrelacado = cabecalho
assert (largura, altura) == (800, 1560), f"tamanho {largura}x{altura}"
assert bits == 8 and cor in (2, 6) and entrelacado == 0, f"forma {bits} bits, cor {cor}, entrelaçado {entrelacado}"
canais = 3 if cor == 2 else 4
cru = zlib.decompress(idat)
linha = largura * canais
pixels, anterior = [], bytearray(linha)
for y in range(altura):
    filtro = cru[y * (linha + 1)]
    atual = bytearray(cru[y * (linha + 1) + 1:(y + 1) * (linha + 1)])
    for i in range(linha):
        a = atual[i - canais] if i >= canais else 0
        b = anterior[i]
        c = anterior[i - canais] if i >= canais else 0
        if filtro == 1: atual[i] = (atual[i] + a) & 255
        elif filtro == 2: atual[i] = (atual[i] + b) & 255
        elif filtro == 3: atual[i] = (atual[i] + (a + b) // 2) & 255
        elif filtro == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            atual[i] = (atual[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    pixels.append([tuple(atual[x * canais:x * canais + 3]) for x in range(largura)])
    anterior = atual

brancos = sum(p == (255, 255, 255) for linha_ in pixels for p in linha_)
assert brancos < 0.97 * largura * altura, f"quase em branco: {brancos} de {largura * altura} pixels brancos"

def corridas(cor_):
    """O comprimento de cada trecho horizontal de pixels de cor_, em todas as linhas."""
    vistas = set()
    for linha_ in pixels:
        n = 0
        for p in linha_ + [None]:
            if p == cor_: n += 1
            else:
                if n: vistas.add(n)
                n = 0
    return vistas

verde = corridas((0x2e, 0x7d, 0x32))
assert 720 in verde, f"nenhuma barra de 720 pixels: {sorted(verde)[-5:]}"
assert 317 in verde, f"nenhuma barra de 317 pixels: {sorted(verde)[-10:]}"
assert corridas((0x1b, 0x5e, 0x20)), "a coluna da lista de agora não aparece"
PYTHON
    if [ -n "${COFRALI_IMAGEM_DO_RELATORIO:-}" ]; then
      cp "$trabalho/relatorio.png" "$COFRALI_IMAGEM_DO_RELATORIO"
    fi
    ;;

  # Os nomes hostis aparecem como texto, e nenhum script roda: o título é o
  # que a página escreveu, e o DOM não tem as marcas que os nomes trazem.
  Hostil)
    preparar_lista_hostil
    escrever_relatorio "4 investimentos"
    dom=$(chromium_sem_tela --dump-dom "file://$trabalho/dados/relatorio.html")
    for marca in '<img' '<script' '<b>'; do
      [[ $dom != *"$marca"* ]] || falhar "o DOM tem $marca"
    done
    conferir_no_dom <<'TEXTOS'
<title>Onde o dinheiro está: a lista de 01/01/2027 00:00:00</title>
<td class="nome">&lt;img src=x onerror=document.title=1&gt;</td><td class="n">R$ 300</td>
<td class="nome">&lt;script&gt;document.title=2&lt;/script&gt;</td><td class="n">R$ 200</td>
<td class="nome">"aspas" 'apóstrofo' &amp;amp; &lt;b&gt;negrito&lt;/b&gt;</td><td class="n">R$ 100</td>
<td class="nome">日本株ETF 📈 \x01</td><td class="n">-R$ 50</td>
<text x="0" y="15">&lt;img src=x onerror=document.title=1&gt;</text>
<text x="0" y="55">&lt;script&gt;document.title=2&lt;/script&gt;</text>
TEXTOS
    ;;

  # O HTML das duas listas, sem nenhum erro nem aviso do tidy.
  Tidy)
    for preparar in preparar_lista_do_dia_a_dia preparar_lista_hostil; do
      rm -rf "$trabalho/dados"
      "$preparar"
      cofrali --relatorio relatorio.html > /dev/null || falhar "o cofrali --relatorio saiu com $?"
      juizo=$(tidy -errors -quiet relatorio.html 2>&1) || falhar "o tidy achou, em $preparar: $juizo"
      [ -z "$juizo" ] || falhar "o tidy disse, em $preparar: $juizo"
    done
    ;;

  *) falhar "caso desconhecido" ;;
esac
